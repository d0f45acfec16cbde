// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A turn of the whole picture by a quarter, a half or three quarters, clockwise: pixels move
// exactly, every pixel format and its palette stay, a 32-bit picture keeps its fourth byte.
#include "platform/bitmap.h"

namespace kavlo {

// degrees 90, 180 or 270 (clockwise); any other value leaves the picture alone.
void TurnPicture(TBitmap& picture, int degrees, int threads = 1);

}  // namespace kavlo
