#pragma once
// Windows and OS/2 bitmap files.
// Reader messages: "Bitmap image is not valid", "Cannot open file %s", "Stream read error".
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

// Reads a bitmap file held in memory into bitmap (which is replaced only on success and marked
// when the file is of the OS/2 form). Throws Exception on failure.
void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap);
// The same with a lower cap on the picture size: more than maxPixels pixels fail with
// "Not enough memory" before anything is allocated (the fuzz target keeps its inputs fast so).
void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap, int64_t maxPixels);
// Reads the named file; throws Exception("Cannot open file <path>") when it cannot be opened.
void LoadBitmapFile(const std::string& fileName, TBitmap& bitmap);
// Writes bitmap in its own pixel format (the OS/2 form when it was read from an OS/2 file).
// Never destroys an existing file on failure. Throws Exception ("Cannot create file %s", ...).
void SaveBitmapFile(const std::string& fileName, const TBitmap& bitmap);

}  // namespace kavlo
