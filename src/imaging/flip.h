// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mirror of the whole picture: pixels move exactly, every pixel format and its palette stay,
// a 32-bit picture keeps its fourth byte.
#include "platform/bitmap.h"

namespace kavlo {

enum TFlip { flNone = 0, flHorizontal = 1, flVertical = 2 };

// flHorizontal mirrors left-right, flVertical top-bottom; flNone leaves the picture alone.
void FlipPicture(TBitmap& picture, TFlip flip, int threads = 1);

}  // namespace kavlo
