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

// True when exif says Adobe RGB the DCF way: ColorSpace uncalibrated (0xFFFF) and the
// interoperability index "R03" (the Adobe RGB option file).
bool ExifSaysAdobeRgb(const std::string& exif);

// When the photo was taken, by the EXIF directory's DateTimeOriginal ("YYYY:MM:DD HH:MM:SS"),
// with OffsetTimeOriginal ("+HH:MM") where present (else the time counts as this machine's local
// time, as cameras without an offset keep it) and SubSecTimeOriginal's digits as the fraction.
// False when the block has no such date or it does not read as one.
bool ExifTakenTime(const std::string& exif, int64_t& seconds, int32_t& nanoseconds);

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

// What a TIFF writer needs to carry an EXIF block whole: it starts its file with the block's own
// bytes, so every offset in them stays true (the EXIF, GPS and interoperability directories, and
// maker notes, whichever way they count their offsets), writes its picture and first directory
// after them, and links the block's directories from there.
struct TExifLayout {
  struct TEntry {
    uint16_t Tag = 0;
    std::string Bytes;  // the twelve bytes of the entry as the block holds them
  };
  std::string Block;      // the block with pointers leading outside it removed
  bool Motorola = false;  // the block's byte order, which the file must have
  uint32_t ExifIfd = 0;   // where the directories start in the block; 0 when absent
  uint32_t GpsIfd = 0;
  // The first directory's entries but the EXIF and GPS pointers, each with its value inside the
  // block (so an offset in it is as true in the file).
  std::vector<TEntry> FirstEntries;
};
// False when exif is empty or broken.
bool ExifLayout(const std::string& exif, TExifLayout& layout);

// Photoshop resources (JPEG APP13) for the written picture: the thumbnails among them go when
// changes drop the thumbnail; with DropLocation the IPTC record loses its place names (content
// location, city, sub-location, province/state, country code and name) and with them its digest,
// and the XMP copy its location as in XmpForOutput. Everything else stays as it is. Empty when
// the resources do not parse.
std::string PhotoshopForOutput(const std::string& resources, const TExifChanges& changes);

// A maker note (note, its bytes) that stood at offset from of its TIFF structure, made right for
// offset to of another: a note that finds its values by offsets counted from the structure's
// start (Canon, Panasonic, Sony, older Olympus...) has them shifted; one that counts from itself
// or its own header (Nikon, newer Olympus, Fujifilm, Apple) moves as it is. False when its layout
// is not understood or a value lies outside it: it cannot be moved without becoming untrue.
bool MoveMakerNote(std::string& note, bool motorola, uint64_t from, uint64_t to);

// The IPTC record (resource 0x0404) of Photoshop resources, for formats with a place of its own
// for it (TIFF's IPTC tag); rest receives the other resources. Empty when there is none.
std::string SplitIptc(const std::string& resources, std::string& rest);

}  // namespace kavlo
