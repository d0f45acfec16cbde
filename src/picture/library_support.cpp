// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/library_support.h"

#include <algorithm>

#include "platform/exception.h"

namespace kavlo {

// Replaces the text of an Exception from ReadWholeFile with one fixed message.
TFileBytes ReadPictureBytes(const std::string& fileName) {
  try {
    return ReadWholeFile(fileName);
  } catch (const Exception&) {
    throw Exception("Read file error");
  }
}

void CheckPictureSize(int64_t width, int64_t height, int64_t maxPixels) {
  if (width <= 0 || height <= 0) throw Exception("Invalid picture size");
  maxPixels = std::min(maxPixels, kMaxPicturePixels);
  // Testing each side first short-circuits, so huge sides never reach the multiplication, which
  // could overflow.
  if (width > maxPixels || height > maxPixels || width * height > maxPixels)
    throw Exception("Not enough memory");
}

// The result refers to either picture or scratch, so both must outlive it; scratch is changed only
// when a conversion is needed.
const TBitmap& TrueColourPicture(const TBitmap& picture, TBitmap& scratch) {
  const TPixelFormat format = picture.PixelFormat();
  if (format == pf24bit || format == pf32bit) return picture;
  scratch.SetPixelFormat(pf24bit);
  scratch.SetSize(picture.Width(), picture.Height());
  scratch.Draw(picture);
  return scratch;
}

// Swaps in place; byte 1 and any fourth byte stay as they were.
void SwapRedBlueRow(uint8_t* row, int width, int bytesPerPixel) {
  for (int x = 0; x < width; ++x, row += bytesPerPixel) {
    const uint8_t t = row[0];
    row[0] = row[2];
    row[2] = t;
  }
}

// The rows must not overlap: in place, bytes 1,2,3 would become 3,2,3. Any bytesPerPixel but 4 is
// handled as 3.
void CopySwappedRow(const uint8_t* source, uint8_t* target, int width, int bytesPerPixel) {
  if (bytesPerPixel == 4) {
    for (int x = 0; x < width; ++x, source += 4, target += 4) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
    }
  } else {
    for (int x = 0; x < width; ++x, source += 3, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
}

bool IsDisplayGamma(double fileGamma) {
  // libpng's PNG_GAMMA_THRESHOLD: a correction this close to none is not made.
  constexpr double kDisplayGamma = 2.2, kThreshold = 0.05;
  // A fileGamma of 0.45455 gives about 1.0, so true; 1.0 gives 2.2, so false.
  const double correction = fileGamma * kDisplayGamma;
  return correction > 1 - kThreshold && correction < 1 + kThreshold;
}

}  // namespace kavlo
