// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/sharpen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/test_support.h"

namespace kavlo {
namespace {

int LargestDifference(const TBitmap& a, const TBitmap& b, int bytesPerPixel, int& changed, const TBitmap* source) {
  int largest = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) {
      const int i = x / 3 * bytesPerPixel + x % 3;
      largest = std::max(largest, std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[x / 3 * 3 + x % 3]));
      if (source != nullptr && source->ScanLine(y)[i] != a.ScanLine(y)[i]) ++changed;
    }
  return largest;
}

// The default mask is ImageMagick's -unsharp 0x0.75+0.75+0.008 to within one level (its blur is
// worked out in 16 bits), on noise and on flat areas with hard edges, where the threshold
// leaves the flat parts alone.
TEST(SharpenTest, TheDefaultMaskIsImageMagicksUnsharp) {
  if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is absent";
  test::TempDir dir;
  TBitmap blocks;
  blocks.SetPixelFormat(pf24bit);
  blocks.SetSize(13, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) {
      uint8_t* p = blocks.ScanLine(y) + x * 3;
      p[0] = x < 6 ? 40 : 200;
      p[1] = y < 4 ? 90 : 160;
      p[2] = 128;
    }
  const TBitmap noise = test::RandomPicture(17, 11, pf24bit, 5);
  for (const TBitmap* picture : {&noise, static_cast<const TBitmap*>(&blocks)}) {
    const TBitmap& source = *picture;
    test::WritePpm(source, dir.File("in.ppm"));
    test::CommandOutput("convert " + test::Quote(dir.File("in.ppm")) + " -unsharp 0x0.75+0.75+0.008 " +
                        test::Quote(dir.File("out.ppm")) + " 2>&1; echo");
    TBitmap expected;
    ASSERT_TRUE(test::ReadPpm(dir.File("out.ppm"), expected));
    TBitmap ours;
    ours.Assign(source);
    SharpenPicture(ours);
    int changed = 0;
    EXPECT_LE(LargestDifference(ours, expected, 3, changed, &source), 1);
    EXPECT_GT(changed, 20);  // it did sharpen
  }
  // Flat: nothing above the threshold.
  TBitmap flat;
  flat.SetPixelFormat(pf24bit);
  flat.SetSize(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 15; ++x) flat.ScanLine(y)[x] = static_cast<uint8_t>(100 + (x + y) % 2);
  TBitmap same;
  same.Assign(flat);
  SharpenPicture(same);
  EXPECT_TRUE(test::SamePicture(same, flat));
}

// Alpha stays as it was; 16-bit pictures stay 16-bit; a palette picture becomes 24-bit.
TEST(SharpenTest, FormatsAndAlpha) {
  TBitmap picture = test::RandomPicture(9, 7, pf32bit, 3);
  const TBitmap source = test::RandomPicture(9, 7, pf32bit, 3);
  SharpenPicture(picture);
  ASSERT_EQ(picture.PixelFormat(), pf32bit);
  int changed = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(picture.ScanLine(y)[x * 4 + 3], source.ScanLine(y)[x * 4 + 3]);
      changed += picture.ScanLine(y)[x * 4] != source.ScanLine(y)[x * 4];
    }
  EXPECT_GT(changed, 0);
  TBitmap sixteen = test::RandomPicture(9, 7, pf16bit, 4);
  SharpenPicture(sixteen);
  EXPECT_EQ(sixteen.PixelFormat(), pf16bit);
  TBitmap palette = test::RandomPicture(9, 7, pf8bit, 4);
  SharpenPicture(palette);
  EXPECT_EQ(palette.PixelFormat(), pf24bit);
}

}  // namespace
}  // namespace kavlo
