// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows and OS/2 bitmap files.
// Reader messages: "Bitmap image is not valid", "Cannot open file %s", "Stream read error".
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// Reads a bitmap file held in memory into bitmap (which is replaced only on success and marked
// when the file is of the OS/2 form). Throws Exception on failure.
// Pixel formats: 1/4/8 bits (2 bits as 4) with the file's colour table, padded with black to
// the full table; run-length files keep 4 or 8 bits; 16 bits plain or with 5-5-5 masks pf15bit,
// with 5-6-5 masks pf16bit; 24 bits pf24bit; 32 bits plain pf32bit (fourth byte kept); other
// bit-field masks pf24bit, or pf32bit with alpha in the fourth byte when there is an alpha mask.
// Pixel data cut short is read as far as it goes; the rest stays 0.
void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap);
// The same with a lower cap on the picture size: more than maxPixels pixels fail with
// "Not enough memory" before anything is allocated (the fuzz target keeps its inputs fast so).
void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap, int64_t maxPixels);
// Reads the named file; throws Exception("Cannot open file <path>") when it cannot be opened.
void LoadBitmapFile(const std::string& fileName, TBitmap& bitmap);
// Writes bitmap in its own pixel format: pf16bit with 5-6-5 bit-field masks, pf15bit as plain
// 16 bits. The OS/2 form when this object was read from an OS/2 file and the core header can
// hold it (1, 4, 8 or 24 bits, sides up to 65535); the Windows form otherwise.
// Never destroys an existing file on failure. Throws Exception ("Cannot create file %s", ...).
void SaveBitmapFile(const std::string& fileName, const TBitmap& bitmap);

// Windows and OS/2 bitmap files (.bmp, and .dib for the same files): read and written.
extern const TPictureFormat kBitmapFormat;

}  // namespace kavlo
