// SPDX-License-Identifier: GPL-3.0-or-later
// The picture steps around the operation: their sizes against ImageMagick, their order, their
// pixels through the worker, alpha and padding, and the EXIF orientation they leave.
#include "convert/picture_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/exif_fixture.h"
#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "convert/size_rules.h"
#include "imaging/flip.h"
#include "imaging/grey.h"
#include "imaging/pixel_formats.h"
#include "picture/format_table.h"
#include "picture/zujpg.h"

namespace kavlo {
namespace {

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The cover size of --fill crop is ImageMagick's -resize WxH^ on odd ratios, both ways round,
// and with --shrink-only a cover that would enlarge keeps the picture's own size.
TEST(PictureStepsTest, CoverSizesAreImageMagicks) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is absent";
  const struct {
    int w, h, boxW, boxH;
  } cases[] = {{6000, 4000, 1080, 1350}, {4000, 6000, 1080, 1350}, {1001, 999, 300, 300}, {333, 777, 100, 50},
               {640, 480, 1920, 1080},   {17, 3, 5, 5},            {3000, 2000, 1200, 628}, {5, 100, 40, 40}};
  for (const auto& c : cases) {
    const std::string box = std::to_string(c.boxW) + "x" + std::to_string(c.boxH);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " over " + box);
    const std::string im = test::CommandOutput("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                               " xc:white -resize " + box + "^ -format %wx%h info:");
    TExtras e;
    e.SizeRule = srFit;
    e.Fill = fiCrop;
    e.FitWidth = c.boxW;
    e.FitHeight = c.boxH;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(RuleSize(e, c.w, c.h, w, h));
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), im);
    EXPECT_TRUE(w >= c.boxW && h >= c.boxH);
    e.ShrinkOnly = true;
    ASSERT_TRUE(RuleSize(e, c.w, c.h, w, h));
    const bool enlarges = int64_t{w} > c.w;
    EXPECT_FALSE(enlarges);
  }
}

// The rectangle and the aspect cut before the size rule, clipped to the picture; a rectangle
// off the picture gives no size.
TEST(PictureStepsTest, RectangleThenAspectBeforeSizing) {
  const struct {
    int x, y, w, h, aw, ah;
    bool ok;
    int expectedW, expectedH, originX, originY;  // the result's size and where its (0,0) was
  } cases[] = {
      {2, 1, 6, 4, 0, 0, true, 6, 4, 2, 1},    // inside
      {8, 6, 10, 10, 0, 0, true, 2, 2, 8, 6},  // past the edge: cut at it
      {10, 0, 1, 1, 0, 0, false, 0, 0, 0, 0},  // off the picture
      {0, 0, 0, 0, 1, 1, true, 8, 8, 1, 0},    // 10x8 to 1:1, centred
      {2, 0, 8, 8, 4, 5, true, 6, 8, 3, 0},    // cut, then 4:5 of the 8x8 cut: 6x8 (6.4 rounds)
  };
  const TBitmap source = test::MakePattern(10, 8, pf24bit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x * 1000 + c.y * 100 + c.w);
    TExtras e;
    e.CropX = c.x;
    e.CropY = c.y;
    e.CropWidth = c.w;
    e.CropHeight = c.h;
    e.AspectWidth = c.aw;
    e.AspectHeight = c.ah;
    TBitmap picture;
    picture.Assign(source);
    ASSERT_EQ(CutBeforeSizing(picture, e), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(picture.Width(), c.expectedW);
    ASSERT_EQ(picture.Height(), c.expectedH);
    for (int y = 0; y < c.expectedH; ++y)
      for (int x = 0; x < c.expectedW; ++x)
        ASSERT_EQ(picture.PixelBGRA(x, y), source.PixelBGRA(x + c.originX, y + c.originY)) << x << "," << y;
  }
}

class PictureStepsRunTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    view.choices.Extras.OutputPlace = olSubfolder;
    view.choices.Extras.OutputSubfolder = "out";
    view.choices.Prefix = "";
  }
  static int32_t IndexOf(const char* id) {
    for (const TFormatEntry& entry : Formats())
      if (std::string(entry.Record->Id) == id) return static_cast<int32_t>(&entry - Formats().data());
    return -1;
  }
};

// Flip, turn and grey after the operation, in that order, pixel for pixel; every pixel format
// the operations leave keeps its format (a palette greys its palette).
TEST_F(PictureStepsRunTest, FlipTurnGreyAfterTheOperation) {
  const struct {
    int32_t operation, flip, turn;
    bool grey;
    TPixelFormat format, expectedFormat;
  } cases[] = {
      {opCopy, flHorizontal, 0, false, pf24bit, pf24bit},  {opCopy, flVertical, 90, false, pf24bit, pf24bit},
      {opCopy, flHorizontal, 270, true, pf8bit, pf8bit},  {opRotate, 0, 180, false, pf24bit, pf24bit},
      {opTo16Bit, flVertical, 0, true, pf24bit, pf16bit}, {opCopy, 0, 90, true, pf24bit, pf24bit},
  };
  const TBitmap source = test::MakePattern(5, 3, pf24bit);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.operation) + "/" + std::to_string(c.flip) + "/" + std::to_string(c.turn));
    TBitmap given = test::MakePattern(5, 3, c.format);
    test::SaveBmp(dir.File("s.bmp"), given);
    view.files = {dir.File("s.bmp")};
    view.choices.OperationIndex = c.operation;
    view.choices.Extras.Flip = c.flip;
    view.choices.Extras.Turn = c.turn;
    view.choices.Extras.Grey = c.grey;
    RunToEnd();
    const TBitmap out = Load(dir.File("out/s.bmp"));
    EXPECT_EQ(out.PixelFormat(), c.expectedFormat);
    // Where each output pixel comes from, by the EXIF definitions of the same moves.
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    CopyPixels(given, wide);
    const int w0 = c.operation == opRotate ? 3 : 5, h0 = c.operation == opRotate ? 5 : 3;
    const int flipped = c.flip == flHorizontal ? 2 : c.flip == flVertical ? 4 : 1;
    const int turned = c.turn == 90 ? 6 : c.turn == 180 ? 3 : c.turn == 270 ? 8 : 1;
    const bool across = c.turn == 90 || c.turn == 270;
    ASSERT_EQ(out.Width(), across ? h0 : w0);
    ASSERT_EQ(out.Height(), across ? w0 : h0);
    for (int y = 0; y < out.Height(); ++y) {
      for (int x = 0; x < out.Width(); ++x) {
        int fx = 0, fy = 0, sx = 0, sy = 0;
        test::SourceOf(turned, w0, h0, x, y, fx, fy);
        test::SourceOf(flipped, w0, h0, fx, fy, sx, sy);
        if (c.operation == opRotate) std::swap(sx, sy);
        // A 16-bit result is greyed as it is held: widened, greyed, reduced again.
        const auto as16 = [&](uint32_t bgra) {
          if (c.expectedFormat != pf16bit) return bgra;
          TBitmap one, narrow;
          one.SetPixelFormat(pf24bit);
          one.SetSize(1, 1);
          one.SetPixelBGRA(0, 0, bgra);
          narrow.SetPixelFormat(pf16bit);
          CopyPixels(one, narrow);
          CopyPixels(narrow, one);
          return one.PixelBGRA(0, 0);
        };
        uint32_t want = as16(wide.PixelBGRA(sx, sy));
        if (c.grey) {
          const uint8_t l = Luma(want & 0xFF, (want >> 8) & 0xFF, (want >> 16) & 0xFF);
          want = as16(0xFF000000u | uint32_t{l} << 16 | uint32_t{l} << 8 | l);
        }
        TBitmap expected;
        expected.SetPixelFormat(pf24bit);
        expected.SetSize(1, 1);
        expected.SetPixelBGRA(0, 0, want);
        ASSERT_EQ(out.PixelBGRA(x, y) & 0xFFFFFF, expected.PixelBGRA(0, 0) & 0xFFFFFF) << x << "," << y;
      }
    }
  }
}

// Crop and pad to a box: the output is the box; the padding is the background, else
// transparent where the output holds alpha (the picture's own alpha kept), else white.
TEST_F(PictureStepsRunTest, BoxesAndTheirPadding) {
  TBitmap source;
  source.SetPixelFormat(pf32bit);
  source.SetSize(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) source.SetPixelBGRA(x, y, (x < 20 ? 0x80000000u : 0xFF000000u) | 0x0000FF);
  const int32_t png = IndexOf("png");
  const struct {
    int32_t format, fill;
    const char* background;
    int boxW, boxH;
    uint32_t corner;  // the output's pixel (0, 0), BGRA as 0xAARRGGBB
    uint32_t middle;  // the output's middle pixel
  } cases[] = {
      {png, fiPad, "", 10, 10, 0x00000000u, 0xFF0000FFu},        // 10x5 in the middle, transparent above
      {png, fiPad, "#00ff00", 10, 10, 0xFF00FF00u, 0xFF0000FFu},  // the background, opaque
      {fmtBmp, fiPad, "", 10, 10, 0xFFFFFFFFu, 0xFF0000FFu},      // no alpha in the output: white
      {png, fiCrop, "", 10, 10, 0x800000FFu, 0xFF0000FFu},        // 20x10 cut to its middle 10x10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.fill) + "/" + c.background);
    ASSERT_TRUE(SavePictureFileAs(*FormatEntry(png)->Record, dir.File("s.png"), source, TSaveRequest{}));
    view.files = {dir.File("s.png")};
    view.choices.FormatIndex = c.format;
    view.choices.SmoothIndex = smSmooth;
    view.choices.Extras.SizeRule = srFit;
    view.choices.Extras.FitWidth = c.boxW;
    view.choices.Extras.FitHeight = c.boxH;
    view.choices.Extras.Fill = c.fill;
    view.choices.Extras.Background = c.background;
    RunToEnd();
    EXPECT_TRUE(view.boxes.empty());
    const TBitmap out = Load(dir.File(c.format == png ? "out/s.png" : "out/s.bmp"));
    ASSERT_EQ(out.Width(), c.boxW);
    ASSERT_EQ(out.Height(), c.boxH);
    const uint32_t opaque = out.PixelFormat() == pf32bit ? 0 : 0xFF000000u;
    EXPECT_EQ(out.PixelBGRA(0, 0) | opaque, c.corner);
    EXPECT_EQ(out.PixelBGRA(7, 5) | opaque, c.middle);
  }
}

// The steps work on the picture as shown: a photo tagged to turn is turned upright first, even
// with the automatic turn off, and its kept EXIF then says 1.
TEST_F(PictureStepsRunTest, OrientationLeftTrue) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is absent";
  TPictureMetadata metadata;
  metadata.Exif = test::OrientationExif(false, 6);
  TJPGImage::WriteJPG(test::MakePattern(32, 16, pf24bit), dir.File("p.jpg"), 90, &metadata);
  view.files = {dir.File("p.jpg")};
  view.choices.FormatIndex = fmtJpg;
  view.choices.Extras.KeepMetadata = true;
  view.choices.Extras.Flip = flHorizontal;
  for (const bool autoOrient : {true, false}) {
    SCOPED_TRACE(autoOrient);
    view.choices.Extras.AutoOrient = autoOrient;
    RunToEnd();
    const std::string out = dir.File("out/p.jpg");
    EXPECT_EQ(test::CommandOutput("exiftool -n -s3 -Orientation -ImageWidth -ImageHeight " + test::Quote(out)),
              "1\n16\n32\n");
  }
}

}  // namespace
}  // namespace kavlo
