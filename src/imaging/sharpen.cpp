// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/sharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/pixel_formats.h"

namespace kavlo {

namespace {

// Sharpens in place by adding to a colour byte a share of its distance from a Gaussian blur of the
// picture. SharpenPicture sends 24- and 32-bit pictures straight on and brings other formats to 24
// bits first, since SharpenRows addresses channels as whole bytes. SharpenRows builds the kernel,
// blurs the rows, then the columns of that result, and changes the picture in a last pass, so no
// sharpened value feeds a neighbour's blur.
void SharpenRows(TBitmap& picture, int bytesPerPixel, const TUnsharp& mask) {
  const int width = picture.Width(), height = picture.Height();
  // ImageMagick's blur kernel: wide enough that its last weight would be imperceptible in 16
  // bits, each weight the Gaussian's sum at three points across its pixel.
  const double twoSigmaSquared = 2 * mask.Sigma * mask.Sigma;
  int radius = 2;
  // Stops at the first radius whose outermost share is too small to count; the step back below
  // drops it. With Sigma 0.75 the share is about 0.00018 at 3 and under 0.000001 at 4, so radius 3
  // and seven weights result. The limit of 64 bounds the kernel at 129 weights.
  for (;; ++radius) {
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += std::exp(-(i * i) / twoSigmaSquared);
    if (std::exp(-(radius * radius) / twoSigmaSquared) / total < 1.0 / 65535 || radius > 64) break;
  }
  radius = std::max(1, radius - 1);
  std::vector<float> kernel(size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    double weight = 0;
    for (int third = -1; third <= 1; ++third) {
      const double at = i + third / 3.0;
      weight += std::exp(-(at * at) / twoSigmaSquared);
    }
    kernel[size_t(i + radius)] = static_cast<float>(weight);
    sum += weight;
  }
  for (float& k : kernel) k = static_cast<float>(k / sum);
  // Rows blurred across, then columns down, three channels each, in floats.
  std::vector<float> across(size_t(width) * height * 3), blurred(across.size());
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (int i = -radius; i <= radius; ++i)
          v += kernel[size_t(i + radius)] * row[std::clamp(x + i, 0, width - 1) * bytesPerPixel + c];
        across[(size_t(y) * width + x) * 3 + c] = v;
      }
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (int i = -radius; i <= radius; ++i)
          v += kernel[size_t(i + radius)] * across[(size_t(std::clamp(y + i, 0, height - 1)) * width + x) * 3 + c];
        blurred[(size_t(y) * width + x) * 3 + c] = v;
      }
  const double threshold = mask.Threshold * 255.0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& p = row[x * bytesPerPixel + c];
        const double difference = p - blurred[(size_t(y) * width + x) * 3 + c];
        // The difference is doubled before the test, so the default Threshold gives 2.04 and skips
        // distances under 1.02. A byte of 100 over a blur of 96 passes and becomes 100 + 0.75 * 4
        // = 103.
        if (std::fabs(2 * difference) < threshold) continue;
        p = static_cast<uint8_t>(std::clamp(std::lround(p + mask.Amount * difference), 0L, 255L));
      }
  }
}

}  // namespace

void SharpenPicture(TBitmap& picture, const TUnsharp& mask) {
  if (picture.Empty()) return;
  const TPixelFormat format = picture.PixelFormat();
  if (format == pf24bit || format == pf32bit) {
    SharpenRows(picture, format == pf24bit ? 3 : 4, mask);
  } else if (format == pf15bit || format == pf16bit) {
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    CopyPixels(picture, wide);
    SharpenRows(wide, 3, mask);
    CopyPixels(wide, picture);
  } else {
    picture.SetPixelFormat(pf24bit);
    SharpenRows(picture, 3, mask);
  }
}

}  // namespace kavlo
