// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Greyscale: each colour becomes its luma, Y = (77 R + 150 G + 29 B + 128) / 256 (the BT.601
// weights JPEG's Y uses, in eighths of a thousandth), written back into all three channels.
//
//  - 24- and 32-bit pictures change in place; the fourth byte (alpha) stays.
//  - Palette pictures grey their palette; the indices stay.
//  - 15- and 16-bit pictures are widened, greyed and reduced again, so they keep their format.
#include <cstdint>

#include "platform/bitmap.h"

namespace kavlo {

inline uint8_t Luma(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

void GreyPicture(TBitmap& picture);

}  // namespace kavlo
