// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TIFF files through libtiff.
//
// Reading takes the first page: strips or tiles, 1 to 16 bits a sample, bilevel, grey, palette,
// RGB, CMYK (with alpha too), CIE L*a*b*, YCbCr and the rest libtiff's RGBA interface knows, in
// every compression the library reads. It gives a 24-bit picture, or a 32-bit one whose fourth
// byte is the (unassociated) alpha when the file has an alpha sample; 16-bit samples are rounded
// to 8 bits. The rows come as stored: the Orientation tag is not applied but handed on in the
// metadata's EXIF block. Anything libtiff reports while decoding fails the read ("TIFF: damaged
// data..."), as do a strip or tile past the end ("TIFF: truncated") and samples of more than 16
// bits or floating point ("TIFF: unsupported layout: ..."). Writing gives an 8-bit RGB or RGBA
// file (unassociated alpha) compressed with deflate and the horizontal predictor in strips of
// about 128 KB; any format other than 24/32-bit is drawn onto a 24-bit picture first. Failures
// throw Exception whose text starts "TIFF: ".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_metadata.h"
#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// Reads the first page of a whole TIFF file held in memory; picture changes only on success.
// metadata, when given, receives the ICC profile, the XMP packet and an EXIF block made of the
// file's EXIF and GPS directories, its first directory's descriptive tags and its orientation
// (empty when there is no EXIF directory and the page is stored upright).
// maxPixels lowers the picture cap (fuzz targets keep their inputs fast so).
void LoadTIFFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                       int64_t maxPixels = kMaxPicturePixels);
// The EXIF block of a TIFF-structured file's first directory, as LoadTIFFFromBuffer gives it;
// empty when the file has none or cannot be parsed (camera raws in TIFF form).
std::string TIFFExifOfFile(const uint8_t* data, size_t size);
void LoadTIFFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata = nullptr);
// The pages (directories of the main chain) a TIFF file holds, at most kMaxTiffPages; 0 when it is
// no TIFF libtiff opens.
inline constexpr int kMaxTiffPages = 10000;
int TIFFPageCount(const uint8_t* data, size_t size);
// Reads page (0 the first) of a whole TIFF held in memory, as LoadTIFFFromBuffer reads the first.
void LoadTIFFPage(const uint8_t* data, size_t size, int page, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                  int64_t maxPixels = kMaxPicturePixels);
// The bytes of a TIFF file of these pages in order, each written as SaveTIFFFile writes a picture;
// metadata goes with the first page (without an EXIF directory when there are several pages).
std::string TIFFPagesFile(const std::vector<const TBitmap*>& pages, const TPictureMetadata* metadata = nullptr);
// Writes picture through the safe file writer; nothing is left behind on failure. metadata, when
// given, goes into the ICCProfile and XMLPacket tags, the EXIF orientation into Orientation,
// the first directory's descriptive tags (maker, model, dates, author) into the picture's own
// directory, and the EXIF directory's tags that libtiff knows into an EXIF directory.
void SaveTIFFFile(const TBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata = nullptr);

extern const TPictureFormat kTiffFormat;

}  // namespace kavlo
