// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG XL files through libjxl; animations read frame by frame and written through the format
// record (OpenFrames, NewAnimationWriter).
//
// Reading gives the first frame, turned upright by the orientation in the codestream, as a 24-bit
// picture, or 32-bit with the (straight) alpha in the fourth byte when it has an alpha channel;
// deeper integer and floating-point samples are rounded to the nearest 8-bit level (floats
// clipped to 0..1 first), grey pictures are spread over the three colours. Writing encodes at a
// quality of 0..100 mapped to a distance as cjxl maps its -q, or mathematically lossless, at
// effort kJxlEffort. Failures throw Exception with a "JPEG XL: " text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_format.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// libjxl's effort (1 fastest .. 9 slowest); 7 is cjxl's default.
constexpr int kJxlEffort = 7;

// True when data starts like a JPEG XL codestream or container.
bool IsJXLContent(const uint8_t* data, size_t size);

// The distance cjxl encodes a -q quality at: 0 (lossless) for 100 and above.
float JXLDistanceOfQuality(int quality);

// Reads the first frame of a whole JPEG XL file held in memory; picture changes only on success.
// metadata, when given, receives the Exif box (from its TIFF header on), the XMP box and the ICC
// profile of the decoded pixels (none when they are plain sRGB); Oriented is set, since the
// pixels are already upright. maxPixels lowers the picture cap (fuzz targets keep inputs fast so).
void LoadJXLFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                       int64_t maxPixels = kMaxPicturePixels);
void LoadJXLFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata = nullptr);

// Writes picture as JPEG XL through the safe file writer; nothing is left behind on failure.
// metadata, when given, goes into the Exif and XMP boxes and the ICC profile, and the EXIF
// orientation into the codestream's orientation, which JPEG XL readers turn pictures by.
void SaveJXLFile(const TBitmap& picture, const std::string& fileName, int quality, bool lossless,
                 const TPictureMetadata* metadata = nullptr, std::string* memory = nullptr);

// Writes the JPEG file held in jpeg as JPEG XL without decoding it: the DCT coefficients are
// recompressed losslessly, with the data djxl needs to give back the JPEG byte for byte.
// keepMetadata false leaves the JPEG's EXIF, XMP, ICC and Photoshop segments out first (the JPEG
// given back lacks them). Throws (and writes nothing) for JPEGs libjxl cannot recompress, such as
// arithmetic-coded or CMYK ones.
void RecompressJPEGToJXLFile(const uint8_t* jpeg, size_t size, const std::string& fileName, bool keepMetadata,
                             std::string* memory = nullptr);

// The JPEG without what a camera or editor adds to the picture: every application segment
// (APP0 to APP15: EXIF, XMP, ICC, Photoshop/IPTC, maker records such as APP3, APP6, APP12, CIFF)
// but JFIF's header and Adobe's colour transform, every comment, and whatever trails the end of
// the picture. The coded picture's own bytes stay as they were. Empty when the markers do not parse.
std::string JPEGWithoutMetadata(const uint8_t* jpeg, size_t size);

extern const TPictureFormat kJxlFormat;

}  // namespace kavlo
