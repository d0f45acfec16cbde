// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/alpha_resample.h"

#include <algorithm>

#include "platform/exception.h"

namespace kavlo {

// Scales 32-bit pictures with their alpha, tells whether that alpha is real, and lays it onto a
// solid colour. Resampling splits the source into a weighted colour plane and an alpha plane,
// sends both through the same resampler with the same sizes, and divides one by the other pixel by
// pixel. The three functions share no state, and the two that change a picture build the result
// aside before handing it over.
void ResampleWithAlpha(TAlphaResampleKind kind, int32_t newWidth, int32_t newHeight, const TBitmap& source,
                       TBitmap& destination, int threads) {
  if (source.PixelFormat() != pf32bit) throw Exception("alpha resample needs a 32-bit picture");
  if (kind == arRough) {
    ResampleRough(newWidth, newHeight, source, destination);
    return;
  }
  const int width = source.Width();
  const int height = source.Height();
  // The colours weighted by alpha, and the alpha alone, each as a 24-bit picture.
  TBitmap colour, alpha;
  colour.SetPixelFormat(pf24bit);
  alpha.SetPixelFormat(pf24bit);
  colour.SetSize(width, height);
  alpha.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source.ScanLine(y);
    uint8_t* c = colour.ScanLine(y);
    uint8_t* a = alpha.ScanLine(y);
    for (int x = 0; x < width; ++x, in += 4, c += 3, a += 3) {
      const unsigned al = in[3];
      // Adding 127 rounds to the nearest level: colour 200 at alpha 128 gives 25727 / 255 = 100.
      for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((in[k] * al + 127) / 255);
      a[0] = a[1] = a[2] = static_cast<uint8_t>(al);
    }
  }
  TBitmap colourOut, alphaOut;
  if (kind == arSmooth) {
    ResampleSmoothOnThreads(newWidth, newHeight, colour, colourOut, threads);
    ResampleSmoothOnThreads(newWidth, newHeight, alpha, alphaOut, threads);
  } else {
    ResampleSuperOnThreads(newWidth, newHeight, colour, colourOut, threads);
    ResampleSuperOnThreads(newWidth, newHeight, alpha, alphaOut, threads);
  }
  TBitmap result;
  result.SetPixelFormat(pf32bit);
  result.SetSize(newWidth, newHeight);
  for (int y = 0; y < newHeight; ++y) {
    const uint8_t* c = colourOut.ScanLine(y);
    const uint8_t* a = alphaOut.ScanLine(y);
    uint8_t* out = result.ScanLine(y);
    for (int x = 0; x < newWidth; ++x, c += 3, a += 3, out += 4) {
      const unsigned al = a[0];
      // Undoes the weighting, so 100 at alpha 128 comes back as 199, one level lost to rounding.
      // The two planes were rounded separately, so a colour can exceed its alpha: 11 over 10 would
      // give 281, hence the cap at 255. Alpha 0 is tested first because it would divide by zero.
      for (int k = 0; k < 3; ++k)
        out[k] = al == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (c[k] * 255u + al / 2) / al));
      out[3] = static_cast<uint8_t>(al);
    }
  }
  // Handed over last, since destination may be the source still being read above.
  destination.TakeOver(result);
}

bool HasTransparency(const TBitmap& picture) {
  if (picture.PixelFormat() != pf32bit) return false;
  bool seeThrough = false, seen = false;
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, p += 4) {
      seeThrough |= p[3] != 255;
      seen |= p[3] != 0;
      // The two flags may come from different pixels, and one half-clear pixel sets both. A
      // picture wholly 0 or wholly 255 is scanned to its end.
      if (seeThrough && seen) return true;
    }
  }
  return false;
}

void FlattenOnColour(TBitmap& picture, uint8_t blue, uint8_t green, uint8_t red) {
  if (picture.PixelFormat() != pf32bit) return;
  const uint8_t back[3] = {blue, green, red};
  TBitmap result;
  result.SetPixelFormat(pf24bit);
  result.SetSize(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* in = picture.ScanLine(y);
    uint8_t* out = result.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, in += 4, out += 3) {
      const unsigned al = in[3];
      // The weights al and 255 - al sum to 255, so alpha 255 gives the pixel's colour exactly and
      // alpha 0 the background's.
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((in[k] * al + back[k] * (255 - al) + 127) / 255);
    }
  }
  picture.TakeOver(result);
}

}  // namespace kavlo
