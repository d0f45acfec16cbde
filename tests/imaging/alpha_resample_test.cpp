// SPDX-License-Identifier: GPL-3.0-or-later
// Resampling with alpha: opaque pictures come out as the plain resamplers make them, clear
// pixels carry no colour, and a flattened picture shows its background where it was clear.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "imaging/alpha_resample.h"

namespace kavlo {
namespace {

TEST(AlphaResampleTest, OpaquePicturesGiveThePlainResamplersColours) {
  for (const TAlphaResampleKind kind : {arSmooth, arSuper}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      TBitmap picture = test::RandomPicture(13 + seed, 9 + seed, pf32bit, seed);
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) picture.ScanLine(y)[x * 4 + 3] = 255;
      const int w = 5 + int(seed) * 3, h = 4 + int(seed);
      TBitmap withAlpha, plain, plain24;
      ResampleWithAlpha(kind, w, h, picture, withAlpha, 1);
      TBitmap copy24;
      copy24.SetPixelFormat(pf24bit);
      copy24.SetSize(picture.Width(), picture.Height());
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
          for (int k = 0; k < 3; ++k) copy24.ScanLine(y)[x * 3 + k] = picture.ScanLine(y)[x * 4 + k];
      if (kind == arSmooth) {
        ResampleSmooth(w, h, copy24, plain24);
      } else {
        ResampleSuper(w, h, copy24, plain24);
      }
      ASSERT_EQ(withAlpha.PixelFormat(), pf32bit);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(withAlpha.ScanLine(y)[x * 4 + k], plain24.ScanLine(y)[x * 3 + k]) << kind << " " << x << "," << y;
          ASSERT_EQ(withAlpha.ScanLine(y)[x * 4 + 3], 255);
        }
    }
  }
}

TEST(AlphaResampleTest, TransparencyAndFlattening) {
  TBitmap picture;
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(2, 1);
  uint8_t* p = picture.ScanLine(0);
  p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 0;         // clear: its colour is never seen
  p[4] = 200, p[5] = 100, p[6] = 50, p[7] = 255;
  EXPECT_TRUE(HasTransparency(picture));
  TBitmap clearOnly;
  clearOnly.SetPixelFormat(pf32bit);
  clearOnly.SetSize(2, 2);
  EXPECT_FALSE(HasTransparency(clearOnly));  // every fourth byte 0: an unused byte, no alpha
  TBitmap flat;
  flat.Assign(picture);
  FlattenOnColour(flat, 1, 2, 3);
  ASSERT_EQ(flat.PixelFormat(), pf24bit);
  const uint8_t* f = flat.ScanLine(0);
  EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3], f[4], f[5]}), (std::vector<int>{1, 2, 3, 200, 100, 50}));
}

}  // namespace
}  // namespace kavlo
