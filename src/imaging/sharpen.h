// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unsharp mask: each colour channel gains Amount times its difference from a Gaussian blur
// of radius Sigma, where that difference is at least Threshold (of the full range) both ways;
// ImageMagick's -unsharp 0xSIGMA+AMOUNT+THRESHOLD, edges extended.
//
//  - 24- and 32-bit pictures change in place; the fourth byte (alpha) stays.
//  - 15- and 16-bit pictures are widened, sharpened and reduced again; palette pictures become
//    24-bit (their colours are no longer the palette's).
#include "platform/bitmap.h"

namespace kavlo {

struct TUnsharp {
  double Sigma = 0.75;
  double Amount = 0.75;
  double Threshold = 0.008;
};

void SharpenPicture(TBitmap& picture, const TUnsharp& mask = {});

}  // namespace kavlo
