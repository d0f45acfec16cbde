// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture set into a box of its own: where the box is smaller the rest is cut off, where it
// is larger the rest is filled. Crop to a box, pad to a box, an aspect ratio and a rectangle are
// all this one step with different offsets.
//
//  - Offsets at a gravity are ImageMagick's (-gravity G -extent WxH): along a centred axis the
//    box starts at width/2 - boxWidth/2, each half rounded down on its own; at the far edge at
//    width - boxWidth. A negative offset puts the picture that far into the box.
//  - Pixels move exactly. 24- and 32-bit pictures keep their format (the fill's fourth byte
//    is the alpha of a 32-bit picture's filled pixels); any other is widened to 24 bits first.
#include <cstdint>

#include "platform/bitmap.h"

namespace kavlo {

// The values are stored in settings files: append only.
enum TGravity {
  grCentre, grNorth, grSouth, grEast, grWest, grNorthEast, grNorthWest, grSouthEast, grSouthWest,
};

// The box's top-left corner in the picture's coordinates for a box of boxWidth x boxHeight.
void GravityOffset(int width, int height, int boxWidth, int boxHeight, TGravity gravity, int& x, int& y);

// picture becomes boxWidth x boxHeight: box pixel (i, j) is picture pixel (x + i, y + j), or
// fill (blue, green, red, alpha) outside the picture. A box side below 1 or a box over the
// picture-size limit throws Exception.
void ExtentPicture(TBitmap& picture, int x, int y, int boxWidth, int boxHeight, const uint8_t fill[4]);

}  // namespace kavlo
