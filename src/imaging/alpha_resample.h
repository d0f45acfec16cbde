// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resampling a 32-bit picture whose fourth byte is alpha, so that the result keeps the alpha
// and its edges carry no dark fringe: the colours are weighted by their alpha (premultiplied)
// before they are mixed, and divided by the mixed alpha after.
//
//  - The colours and the alpha go through the very resamplers of imaging/resample.h, so smooth
//    and super give for an opaque picture the colours those give it.
//  - Rough (nearest neighbour) mixes nothing: it copies whole pixels, alpha included.
//  - A result pixel of alpha 0 has colour 0.
#include <cstdint>

#include "imaging/resample.h"
#include "platform/bitmap.h"

namespace kavlo {

enum TAlphaResampleKind { arRough, arSmooth, arSuper };

// destination becomes pf32bit, newWidth x newHeight. source must be pf32bit. Sizes below 1 or
// a result over kMaxPicturePixels throw Exception, as the plain resamplers do. Source and
// destination may be the same object.
void ResampleWithAlpha(TAlphaResampleKind kind, int32_t newWidth, int32_t newHeight, const TBitmap& source,
                       TBitmap& destination, int threads);

// The picture is 32-bit and its fourth bytes make a real alpha: some pixel is not opaque, and
// not every pixel is fully transparent (a fourth byte of 0 everywhere is an unused byte).
bool HasTransparency(const TBitmap& picture);

// Alpha laid onto a background colour (blue, green, red): the picture becomes pf24bit. A picture
// that is not 32-bit is left as it is.
void FlattenOnColour(TBitmap& picture, uint8_t blue, uint8_t green, uint8_t red);

}  // namespace kavlo
