// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/flip.h"

#include "imaging/pixel_formats.h"

namespace kavlo {

void FlipPicture(TBitmap& picture, TFlip flip, int threads) {
  // The mirrors are EXIF orientations 2 and 4, whose moves are written once.
  if (flip == flHorizontal) OrientPicture(picture, 2, threads);
  else if (flip == flVertical) OrientPicture(picture, 4, threads);
}

}  // namespace kavlo
