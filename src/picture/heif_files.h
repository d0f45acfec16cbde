// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HEIF/HEIC and AVIF files through libheif and the decoder and encoder plugins Debian builds it
// with (libde265 for HEVC, dav1d and aom for AV1).
//
// Reading gives the primary picture, with its rotation and crop applied, as a 24-bit picture, or
// 32-bit with the (straight) alpha in the fourth byte when it has an alpha plane; deeper samples
// (10 or 12 bits) are rounded to the nearest 8-bit level. Writing gives an AVIF file encoded by aom at a quality of
// 0..100 (4:2:0, alpha kept for a 32-bit picture); any format other than 24/32-bit is drawn onto a
// 24-bit picture first. Failures throw Exception with libheif's own text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_metadata.h"
#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// The aom speed the AVIF writer uses (0 slowest .. 9 fastest).
constexpr int kAvifEncoderSpeed = 6;

// Reads the primary picture of a whole HEIF or AVIF file held in memory; picture changes only on
// success. metadata, when given, receives the EXIF block (from its TIFF header on), the ICC
// profile and the XMP packet.
// maxPixels lowers the picture cap (fuzz targets keep their inputs fast so).
void LoadHEIFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                       int64_t maxPixels = kMaxPicturePixels);
void LoadHEIFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata = nullptr);
// The primary picture of a HEIF or AVIF file has an HDR gain map beside it (an auxiliary picture
// of type "urn:com:apple:photo:2020:aux:hdrgainmap"); false for a file libheif cannot read.
bool HEIFHasGainMap(const uint8_t* data, size_t size);
// Writes picture as AVIF through the safe file writer; nothing is left behind on failure.
// metadata, when given, goes into the EXIF and XMP items and the ICC colour profile, and the EXIF
// orientation into the irot/imir boxes HEIF readers turn pictures by.
// threads: the processor threads the encoder may use. aom gives the same bytes for any number
// of threads from 2 on but other bytes with 1, so it is never given fewer than 2 (nor more than
// the 16 libheif accepts).
void SaveAVIFFile(const TBitmap& picture, const std::string& fileName, int quality,
                  const TPictureMetadata* metadata = nullptr, int threads = 2, std::string* memory = nullptr);

// HEIF/HEIC files (read only) and AVIF files (read and written). An AVIF image sequence is read
// as its primary still picture here, and frame by frame through libavif (avif_sequence.h).
extern const TPictureFormat kHeifFormat;
extern const TPictureFormat kAvifFormat;

}  // namespace kavlo
