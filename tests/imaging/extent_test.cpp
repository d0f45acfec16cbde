// SPDX-License-Identifier: GPL-3.0-or-later
// A picture set into a box, compared pixel for pixel with ImageMagick's -gravity G -extent WxH.
#include "imaging/extent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

// Every gravity on odd and even sides, boxes that cut, pad, and cut one way while padding the
// other: the offsets are ImageMagick's exactly (width/2 - box/2 with each half rounded down, so
// 4 into 3 starts at 1 where (4 - 3) / 2 would start at 0).
TEST(ExtentTest, OffsetsAndPixelsAreImageMagicksExtent) {
  if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is absent";
  const char* gravities[] = {"center", "north", "south", "east", "west", "northeast", "northwest", "southeast", "southwest"};
  const struct {
    int w, h, boxW, boxH;
  } cases[] = {{7, 5, 3, 3}, {4, 6, 3, 5}, {5, 4, 8, 7}, {4, 4, 7, 6}, {6, 3, 3, 8}, {5, 5, 5, 2}, {1, 9, 4, 4}};
  test::TempDir dir;
  const uint8_t white[4] = {255, 255, 255, 255};
  int compared = 0;
  for (const auto& c : cases) {
    const TBitmap source = test::RandomPicture(c.w, c.h, pf24bit, static_cast<uint32_t>(c.w * 31 + c.h));
    test::WritePpm(source, dir.File("in.ppm"));
    for (int g = 0; g < 9; ++g) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " + std::to_string(c.boxW) + "x" +
                   std::to_string(c.boxH) + " at " + gravities[g]);
      test::CommandOutput("convert " + test::Quote(dir.File("in.ppm")) + " -background white -gravity " + gravities[g] +
                          " -extent " + std::to_string(c.boxW) + "x" + std::to_string(c.boxH) + " " +
                          test::Quote(dir.File("out.ppm")) + " 2>&1; echo");
      TBitmap expected;
      ASSERT_TRUE(test::ReadPpm(dir.File("out.ppm"), expected));
      TBitmap ours;
      ours.Assign(source);
      int x = 0, y = 0;
      GravityOffset(c.w, c.h, c.boxW, c.boxH, static_cast<TGravity>(g), x, y);
      ExtentPicture(ours, x, y, c.boxW, c.boxH, white);
      EXPECT_TRUE(test::SamePicture(ours, expected));
      ++compared;
    }
  }
  EXPECT_EQ(compared, 63);
}

// A 32-bit picture keeps its alpha and takes the fill's; a palette picture is widened first; a
// box with no size is refused before anything is made.
TEST(ExtentTest, AlphaPaletteAndRefusedBoxes) {
  TBitmap picture = test::RandomPicture(3, 2, pf32bit, 7);
  const TBitmap source = test::RandomPicture(3, 2, pf32bit, 7);
  const uint8_t clear[4] = {0, 0, 0, 0};
  ExtentPicture(picture, -1, 0, 5, 2, clear);
  ASSERT_EQ(picture.PixelFormat(), pf32bit);
  ASSERT_EQ(picture.Width(), 5);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(picture.ScanLine(y)[3], 0);
    EXPECT_EQ(picture.ScanLine(y)[4 * 4 + 3], 0);
    for (int x = 0; x < 3; ++x)
      for (int b = 0; b < 4; ++b) EXPECT_EQ(picture.ScanLine(y)[4 * (x + 1) + b], source.ScanLine(y)[4 * x + b]);
  }
  TBitmap indexed = test::MakePattern(4, 4, pf8bit);
  ExtentPicture(indexed, 1, 1, 2, 2, clear);
  EXPECT_EQ(indexed.PixelFormat(), pf24bit);
  EXPECT_EQ(indexed.Width(), 2);
  EXPECT_THROW(ExtentPicture(indexed, 0, 0, 0, 2, clear), Exception);
  EXPECT_THROW(ExtentPicture(indexed, 0, 0, 1 << 20, 1 << 20, clear), Exception);
}

}  // namespace
}  // namespace kavlo
