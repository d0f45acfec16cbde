// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/grey.h"

#include <vector>

#include "imaging/pixel_formats.h"
#include "imaging/target.h"

namespace kavlo {

namespace {

// Turns pictures grey by the cheapest route their format allows: direct pixels are rewritten in
// place, palette pictures change only their colour table, and packed 15- and 16-bit ones pass
// through a 24-bit copy. An empty picture or another format is left alone.
void GreyRows(TBitmap& picture, int bytesPerPixel) {
  for (int y = 0; y < picture.Height(); ++y) {
    uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, p += bytesPerPixel) p[0] = p[1] = p[2] = Luma(p[0], p[1], p[2]);
  }
}

}  // namespace

void GreyPicture(TBitmap& picture) {
  if (picture.Empty()) return;
  const TPixelFormat format = picture.PixelFormat();
  if (format == pf24bit || format == pf32bit) {
    GreyRows(picture, format == pf24bit ? 3 : 4);
  } else if (imaging::IsPaletteFormat(format)) {
    std::vector<TRGBQuad> palette = picture.Palette();
    for (TRGBQuad& c : palette) c.rgbBlue = c.rgbGreen = c.rgbRed = Luma(c.rgbBlue, c.rgbGreen, c.rgbRed);
    picture.SetPalette(std::move(palette));
  } else if (format == pf15bit || format == pf16bit) {
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    CopyPixels(picture, wide);
    GreyRows(wide, 3);
    // CopyPixels converts to the format its destination already has, so this packs the greys back
    // into picture's own.
    CopyPixels(wide, picture);
  }
}

}  // namespace kavlo
