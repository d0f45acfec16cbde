// SPDX-License-Identifier: GPL-3.0-or-later
// Turning pictures upright: every orientation on every pixel format against a plain reference.
#include <gtest/gtest.h>

#include "common/test_support.h"

#include <cstring>
#include <random>

#include "imaging/pixel_formats.h"

namespace kavlo {
namespace {

using test::SourceOf;


TBitmap RandomPicture(TPixelFormat format, int w, int h, std::mt19937& rng) {
  TBitmap p;
  p.SetPixelFormat(format);
  if (format == pf1bit || format == pf4bit || format == pf8bit) {
    std::vector<TRGBQuad> palette(format == pf1bit ? 2 : format == pf4bit ? 16 : 256);
    for (size_t i = 0; i < palette.size(); ++i)
      palette[i] = TRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 0};
    p.SetPalette(palette);
  }
  p.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < p.RowBytes(); ++i) p.ScanLine(y)[i] = static_cast<uint8_t>(rng());
  return p;
}

TEST(OrientPictureTest, EveryOrientationOnEveryFormat) {
  std::mt19937 rng(11);
  // Single rows and columns, sizes that are and are not multiples of the 8x8 blocks (a right
  // and a bottom rim, rows with no padding so a wide read at the end would leave the picture),
  // more than one band of source rows, and odd bit positions of packed rows.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 19}, {19, 1}, {7, 3},   {8, 8},
                                       {16, 24}, {33, 70}, {65, 9}, {13, 300}, {300, 13}};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    for (auto [w, h] : sizes) {
      const TBitmap source = RandomPicture(format, w, h, rng);
      for (int orientation = 0; orientation <= 9; ++orientation) {
        SCOPED_TRACE(testing::Message() << "format " << format << " " << w << "x" << h << " orientation " << orientation);
        TBitmap picture;
        picture.Assign(source);
        const bool turns = orientation >= 2 && orientation <= 8;
        EXPECT_EQ(OrientPicture(picture, orientation), turns);
        const bool swapped = orientation >= 5 && orientation <= 8;
        ASSERT_EQ(picture.Width(), swapped ? h : w);
        ASSERT_EQ(picture.Height(), swapped ? w : h);
        EXPECT_EQ(picture.PixelFormat(), format);
        EXPECT_EQ(picture.Palette(), source.Palette());
        int bad = 0;
        for (int y = 0; y < picture.Height(); ++y)
          for (int x = 0; x < picture.Width(); ++x) {
            int sx = 0, sy = 0;
            SourceOf(turns ? orientation : 1, w, h, x, y, sx, sy);
            bad += picture.PixelBGRA(x, y) != source.PixelBGRA(sx, sy);
          }
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

// Bands of source rows on several threads give the bytes of one thread: every transposing
// orientation and the plain transpose, more threads than bands, a picture too small to split.
// Also run under ThreadSanitizer.
TEST(OrientPictureTest, OnThreadsGivesTheBytesOfOneThread) {
  std::mt19937 rng(5);
  const std::pair<int, int> sizes[] = {{700, 901}, {1000, 300}, {90, 60}};
  for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
    for (auto [w, h] : sizes) {
      const TBitmap source = RandomPicture(format, w, h, rng);
      TBitmap expected;
      TransposePicture(source, expected);
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "format " << format << " " << w << "x" << h << " on " << threads << " threads");
        TBitmap transposed;
        TransposePicture(source, transposed, threads);
        EXPECT_EQ(std::memcmp(transposed.Bits(), expected.Bits(), expected.RowBytes() * expected.Height()), 0);
        for (int orientation = 5; orientation <= 8; ++orientation) {
          TBitmap one, many;
          one.Assign(source);
          many.Assign(source);
          OrientPicture(one, orientation);
          OrientPicture(many, orientation, threads);
          EXPECT_EQ(std::memcmp(one.Bits(), many.Bits(), one.RowBytes() * one.Height()), 0) << orientation;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavlo
