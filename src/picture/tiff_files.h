// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TIFF files through libtiff.
//
// Reading takes the first page: strips or tiles, 1 to 16 bits a sample, bilevel, grey, palette,
// RGB, CMYK, YCbCr and the rest libtiff's RGBA interface knows, in every compression the library
// reads. It gives a 24-bit picture, or a 32-bit one whose fourth byte is the (unassociated) alpha
// when the file has an alpha sample; 16-bit samples are rounded to 8 bits. Writing gives an 8-bit
// RGB or RGBA file (unassociated alpha) compressed with deflate and the horizontal predictor; any
// format other than 24/32-bit is drawn onto a 24-bit picture first. Failures throw Exception with
// libtiff's own text where it gives one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// Reads the first page of a whole TIFF file held in memory; picture changes only on success.
// metadata, when given, receives the ICC profile and XMP packet (a TIFF's EXIF is a directory of
// the file itself, not a block, and is left empty).
// maxPixels lowers the picture cap (fuzz targets keep their inputs fast so).
void LoadTIFFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                       int64_t maxPixels = kMaxPicturePixels);
void LoadTIFFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata = nullptr);
// Writes picture through the safe file writer; nothing is left behind on failure.
void SaveTIFFFile(const TBitmap& picture, const std::string& fileName);

}  // namespace kavlo
