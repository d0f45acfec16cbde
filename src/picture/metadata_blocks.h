// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The metadata blocks kept beside a written picture, changed where the written picture makes
// them untrue. EXIF blocks are as JPEG's APP1 marker and PNG's eXIf chunk hold them (from the
// TIFF header on, no "Exif\0\0" prefix), read and rewritten through libexif.
//
//  - Either byte order; a block libexif cannot make sense of counts as absent.
//  - Rewriting keeps every tag libexif reads, unknown ones and the maker note included, and
//    changes only what the written picture makes untrue.
#include <string>

namespace kavlo {

// The orientation tag (0x0112) of the first directory: 1 to 8, or 1 when it is missing, has
// another type or a value outside 1..8, or when the block is broken.
int ExifOrientation(const std::string& exif);

// What the written picture changed.
struct TExifChanges {
  int Width = 0;              // the written size, for the pixel-size tags that are present
  int Height = 0;
  bool Upright = false;       // the picture was turned as its orientation said: the tag becomes 1
  bool DropThumbnail = false; // the embedded thumbnail no longer shows the picture
  bool Srgb = false;          // the colours were converted to sRGB: the colour-space tag says so
};

// exif rewritten for the written picture; empty when exif is empty or broken (nothing untrue is
// kept) or when the result is too large for one JPEG marker.
std::string ExifForOutput(const std::string& exif, const TExifChanges& changes);

// xmp with the orientation (tiff:Orientation) set to 1 when upright, and the pixel sizes
// (exif:PixelXDimension, exif:PixelYDimension, tiff:ImageWidth, tiff:ImageLength) that are
// present, whether as attributes or as elements, set to the written size.
std::string XmpForOutput(const std::string& xmp, const TExifChanges& changes);

}  // namespace kavlo
