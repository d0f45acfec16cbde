// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/extent.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixel_formats.h"
#include "platform/exception.h"

namespace kavlo {

// Places a box over a picture and cuts or pads the picture to it. The first function turns a
// gravity into the box's corner, which may be negative; a caller can pass that corner, or one of
// its own, to the second, which fills a new bitmap and puts it in the picture's place.
void GravityOffset(int width, int height, int boxWidth, int boxHeight, TGravity gravity, int& x, int& y) {
  // Halving each side separately matters for odd sizes: width 4 and box 3 give 2 - 1 = 1, where (4
  // - 3) / 2 would give 0.
  const int centreX = width / 2 - boxWidth / 2, centreY = height / 2 - boxHeight / 2;
  const int eastX = width - boxWidth, southY = height - boxHeight;
  switch (gravity) {
    case grNorth: x = centreX; y = 0; break;
    case grSouth: x = centreX; y = southY; break;
    case grEast: x = eastX; y = centreY; break;
    case grWest: x = 0; y = centreY; break;
    case grNorthEast: x = eastX; y = 0; break;
    case grNorthWest: x = 0; y = 0; break;
    case grSouthEast: x = eastX; y = southY; break;
    case grSouthWest: x = 0; y = southY; break;
    case grCentre:
    default: x = centreX; y = centreY; break;
  }
}

void ExtentPicture(TBitmap& picture, int x, int y, int boxWidth, int boxHeight, const uint8_t fill[4]) {
  // The product is taken in 64 bits, as two large int sides would overflow before the limit is
  // checked.
  if (boxWidth < 1 || boxHeight < 1 || int64_t{boxWidth} * boxHeight > kMaxPicturePixels)
    throw Exception("the box has no usable size");
  if (picture.PixelFormat() != pf24bit && picture.PixelFormat() != pf32bit) {
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    CopyPixels(picture, wide);
    picture.TakeOver(wide);
  }
  const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  TBitmap box;
  box.SetPixelFormat(picture.PixelFormat());
  box.SetSize(boxWidth, boxHeight);
  // The part of the box the picture covers: columns [left, right), rows [top, bottom).
  const int64_t left = std::clamp<int64_t>(-int64_t{x}, 0, boxWidth);
  // Using left as the lower bound keeps the range empty, not reversed, when box and picture do not
  // meet. A picture 100 wide at x = -20 in a box of 150 covers columns 20 to 119.
  const int64_t right = std::clamp<int64_t>(int64_t{picture.Width()} - x, left, boxWidth);
  const int64_t top = std::clamp<int64_t>(-int64_t{y}, 0, boxHeight);
  const int64_t bottom = std::clamp<int64_t>(int64_t{picture.Height()} - y, top, boxHeight);
  for (int j = 0; j < boxHeight; ++j) {
    uint8_t* d = box.ScanLine(j);
    const bool covered = j >= top && j < bottom;
    for (int i = 0; i < boxWidth; ++i) {
      if (covered && i == left && right > left) {
        const uint8_t* s = picture.ScanLine(static_cast<int>(j + y)) + (left + x) * bpp;
        std::memcpy(d + i * bpp, s, static_cast<size_t>((right - left) * bpp));
        // The loop's own ++i then lands on right, the first column after the copied run.
        i = static_cast<int>(right) - 1;
        continue;
      }
      std::memcpy(d + i * bpp, fill, static_cast<size_t>(bpp));
    }
  }
  picture.TakeOver(box);
}

}  // namespace kavlo
