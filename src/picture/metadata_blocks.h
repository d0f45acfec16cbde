// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The metadata blocks kept beside a written picture, changed where the written picture makes
// them untrue. EXIF blocks are as JPEG's APP1 marker and PNG's eXIf chunk hold them (from the
// TIFF header on, no "Exif\0\0" prefix).
//
//  - Either byte order; a block whose header or first directory cannot be read counts as absent.
//  - A block is edited where it stands, never rebuilt: the few values the written picture makes
//    untrue are patched in their own bytes and every other byte stays at its offset, so maker
//    notes that point into the block by offset (Canon, Olympus, older Nikon) stay readable.
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

// The orientation tag (0x0112) of the first directory: 1 to 8, or 1 when it is missing, has
// another type or a value outside 1..8, or when the block is broken.
int ExifOrientation(const std::string& exif);

// What the written picture changed.
struct TExifChanges {
  int Width = 0;              // the written size, for the pixel-size tags that are present
  int Height = 0;
  int Orientation = 0;        // 1..8: the orientation tag becomes this (1 after a turn); 0: as found
  bool DropThumbnail = false; // the embedded thumbnail no longer shows the picture
  bool Srgb = false;          // the colours were converted to sRGB: the colour-space tag says so
  bool DropLocation = false;  // every position and place name goes (see ExifForOutput, XmpForOutput)
};

// The orientation that shows a picture transposed (mirrored about its diagonal) as the picture
// tagged with orientation would be shown, transposed: 2 and 4, 6 and 8 trade places.
int TransposedOrientation(int orientation);

// exif edited for the written picture; empty when exif is empty or broken (nothing untrue is
// kept). The orientation, the pixel sizes (ImageWidth/Length, PixelX/YDimension) and, after an
// sRGB conversion, ColorSpace and an Adobe RGB InteropIndex are set where they stand. The
// thumbnail is unlinked when it must go, and also when its offsets lead outside the block;
// directory pointers (EXIF, GPS, interoperability) that lead outside the block are removed.
// With DropLocation the GPS pointer goes and the GPS directory and its values are zeroed, so the
// coordinates cannot be read back from the bytes either.
std::string ExifForOutput(const std::string& exif, const TExifChanges& changes);

// xmp in UTF-8 with the orientation (tiff:Orientation) set as changes say, and the pixel sizes
// (exif:PixelXDimension, exif:PixelYDimension, tiff:ImageWidth, tiff:ImageLength) that are
// present, whether as attributes or as elements, set to the written size. With DropLocation,
// every property of any namespace that holds a position (a name starting with "GPS" or naming a
// latitude, longitude or altitude), the IPTC location structures and the place names
// (photoshop:City, State, Country; Iptc4xmpCore:Location, CountryCode) are taken out.
std::string XmpForOutput(const std::string& xmp, const TExifChanges& changes);

// An XMP packet written in UTF-16 or UTF-32 (by its byte-order mark or the zeros around its
// first '<') turned into UTF-8, which every container's XMP slot reads; anything else as it is.
std::string XmpAsUtf8(const std::string& xmp);

// One entry of an EXIF directory, for writers that store the tags themselves (TIFF).
struct TExifEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;   // the TIFF type: 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED...
  uint32_t Count = 0;
  std::string Value;   // Count values, each number in this machine's byte order
};
// The entries of the first directory (exifDirectory false) or of the EXIF directory, pointers
// to other directories left out; empty when the block is broken.
std::vector<TExifEntry> ExifEntries(const std::string& exif, bool exifDirectory);

// A maker note that finds its values by offsets from the start of the EXIF block (Canon, older
// Olympus, Sanyo) has those offsets shifted to where a writer put it in tiff, a TIFF file
// holding the same note in its EXIF directory. Other notes and files are left as they are.
void RelocateMakerNote(const std::string& exif, std::string& tiff);

// Photoshop resources (JPEG APP13) for the written picture: the thumbnails among them go when
// changes drop the thumbnail; with DropLocation the IPTC record loses its place names (content
// location, city, sub-location, province/state, country code and name) and with them its digest,
// and the XMP copy its location as in XmpForOutput. Everything else stays as it is. Empty when
// the resources do not parse.
std::string PhotoshopForOutput(const std::string& resources, const TExifChanges& changes);

}  // namespace kavlo
