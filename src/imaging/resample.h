// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Producing a picture of a new size: nearest neighbour (rough), bilinear sampling plus a box
// average when reducing (smooth), and the same on a grid four times finer than the source
// (super, quarter-pixel coverage when reducing).
//
// Each routine leaves destination as it was when source is empty; otherwise destination gets
// source's pixel format, the size newWidth x newHeight and freshly computed pixels. Sizes below 1
// throw Exception (callers filter them out first), as does a picture over kMaxPicturePixels.
// Source and destination may be the same object.
#include <cstdint>

#include "platform/bitmap.h"

namespace kavlo {

// Nearest neighbour for any pixel format: column j takes source column (2j+1)*Ws div 2*newWidth
// (TBitmap::StretchDraw), rows alike. Palette pictures keep their palette and indices.
void ResampleRough(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);

// Smooth and super mode work on 24- and 32-bit pictures (a 32-bit result has 0 in every fourth
// byte). Pictures of other formats are resampled through 24 bits and converted back.
void ResampleSmooth(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);
void ResampleSuper(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);
// The same with up to threads threads sharing the result's rows in bands (the calling thread
// among them); the bytes do not depend on the number. Small pictures stay on the calling thread.
void ResampleSmoothOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                             int threads);
void ResampleSuperOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                            int threads);

}  // namespace kavlo
