// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/turn.h"

#include "imaging/pixel_formats.h"

namespace kavlo {

void TurnPicture(TBitmap& picture, int degrees, int threads) {
  // The turns are EXIF orientations 6, 3 and 8, whose moves are written once.
  switch (degrees) {
    case 90: OrientPicture(picture, 6, threads); break;
    case 180: OrientPicture(picture, 3, threads); break;
    case 270: OrientPicture(picture, 8, threads); break;
    default: break;
  }
}

}  // namespace kavlo
