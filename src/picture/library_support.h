// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pieces the readers and writers over the kept codec libraries share.
#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/file_io.h"

namespace kavlo {

// The whole file for a reader; a file that cannot be read fails as "Read file error".
TFileBytes ReadPictureBytes(const std::string& fileName);

// Fails with "Not enough memory" (as every reader does) when a picture of width x height would
// pass maxPixels (the picture cap, or a lower one a fuzz target sets to keep its inputs fast),
// and with "Invalid picture size" when a side is not positive; called before anything is
// allocated for the picture.
void CheckPictureSize(int64_t width, int64_t height, int64_t maxPixels = kMaxPicturePixels);

// picture itself when it is 24- or 32-bit, otherwise a 24-bit copy made in scratch.
const TBitmap& TrueColourPicture(const TBitmap& picture, TBitmap& scratch);

// True when a file's gamma (its encoding exponent, PNG's gAMA and JPEG XL's gamma transfer:
// 0.45455 for 1/2.2) is that of the display pictures are shown on, within libpng's threshold of
// 5 %: such a file is read as sRGB, its levels as they are, by every reader alike.
bool IsDisplayGamma(double fileGamma);

// Exchanges the first and third byte of every pixel of one row (BGR <-> RGB).
void SwapRedBlueRow(uint8_t* row, int width, int bytesPerPixel);
// The same from source into target (rows must not overlap).
void CopySwappedRow(const uint8_t* source, uint8_t* target, int width, int bytesPerPixel);

}  // namespace kavlo
