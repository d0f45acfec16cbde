// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The metadata blocks a reader found in a file, as the file holds them, for a writer that keeps
// them. Empty strings mean "not present".
#include <string>

namespace kavlo {

struct TPictureMetadata {
  std::string Exif;  // starts with the TIFF header ("II*\0" or "MM\0*"), no "Exif\0\0" prefix
  std::string Icc;   // the whole ICC profile
  std::string Xmp;   // the XMP packet
  // JPEG's Photoshop resources (APP13 after "Photoshop 3.0\0", the parts joined): the IPTC
  // record and what image editors keep beside it.
  std::string Photoshop = {};
  // The reader has turned the picture upright itself (HEIF applies its own rotation boxes), so
  // the EXIF orientation no longer describes the pixels.
  bool Oriented = false;
  // Icc describes sRGB: a format with its own mark for sRGB (PNG's sRGB chunk) writes that instead.
  bool IccIsSrgb = false;
};

}  // namespace kavlo
