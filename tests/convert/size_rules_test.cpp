// SPDX-License-Identifier: GPL-3.0-or-later
// Size rules: the sizes they compute, and how the worker applies them with each operation.
#include <gtest/gtest.h>

#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "convert/size_rules.h"

namespace kavlo {
namespace {

struct TRuleCase {
  int32_t rule;
  int32_t a, b;  // fit: box; long edge: a; scale: a percent
  bool shrinkOnly;
  int width, height;
  int32_t expectedWidth, expectedHeight;  // -1: no size
};

TExtras RuleExtras(const TRuleCase& c) {
  TExtras extras;
  extras.SizeRule = c.rule;
  extras.FitWidth = c.a;
  extras.FitHeight = c.b;
  extras.LongEdge = c.a;
  extras.ScalePercent = c.a;
  extras.ShrinkOnly = c.shrinkOnly;
  return extras;
}

TEST(SizeRulesTest, LandscapePortraitAndTinyPictures) {
  const TRuleCase cases[] = {
      // fit inside a box: the side that meets the box first is fixed
      {srFit, 160, 120, false, 400, 300, 160, 120},
      {srFit, 160, 160, false, 400, 300, 160, 120},
      {srFit, 160, 160, false, 300, 400, 120, 160},
      {srFit, 160, 120, false, 3, 2, 160, 106},   // tiny enlarged, 2/(3/160) truncated
      {srFit, 160, 120, true, 3, 2, 3, 2},        // shrink only: inside the box, own size
      {srFit, 160, 120, true, 400, 300, 160, 120},
      {srFit, 400, 300, true, 400, 300, 400, 300},
      {srFit, 100, 9, false, 1024, 768, 11, 9},   // the single-precision ratio: 11, not 12
      {srFit, 1, 1, false, 400, 3, 1, -1},        // 3/400 truncates to 0: no size
      {srFit, 0, 10, false, 400, 300, -1, -1},    // an empty box
      // the long edge
      {srLongEdge, 200, 0, false, 400, 300, 200, 150},
      {srLongEdge, 200, 0, false, 300, 400, 150, 200},
      {srLongEdge, 200, 0, false, 300, 300, 200, 200},
      {srLongEdge, 200, 0, false, 3, 2, 200, 133},
      {srLongEdge, 200, 0, true, 3, 2, 3, 2},
      {srLongEdge, 200, 0, true, 300, 400, 150, 200},
      {srLongEdge, 1, 0, false, 400, 3, 1, -1},
      // a percentage, each side truncated
      {srScale, 50, 0, false, 400, 300, 200, 150},
      {srScale, 33, 0, false, 300, 400, 99, 132},
      {srScale, 250, 0, false, 3, 2, 7, 5},
      {srScale, 250, 0, true, 3, 2, 3, 2},
      {srScale, 50, 0, true, 3, 2, 1, 1},
      {srScale, 40, 0, false, 3, 2, 1, -1},  // 2*40% is 0: no size
      {srScale, 0, 0, false, 400, 300, -1, -1},
  };
  for (const TRuleCase& c : cases) {
    int32_t w = -7, h = -7;
    const bool ok = RuleSize(RuleExtras(c), c.width, c.height, w, h);
    const std::string label = "rule " + std::to_string(c.rule) + " " + std::to_string(c.a) + "," +
                              std::to_string(c.b) + (c.shrinkOnly ? " shrink" : "") + " on " +
                              std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.expectedHeight < 0) {
      EXPECT_FALSE(ok) << label;
      EXPECT_EQ(w, -7) << label;  // sizes left alone
    } else {
      EXPECT_TRUE(ok) << label;
      EXPECT_EQ(w, c.expectedWidth) << label;
      EXPECT_EQ(h, c.expectedHeight) << label;
    }
  }
}

// Bitmap in, bitmap out, into the subfolder "out" so that the source stays.
class SizeRuleRunTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    view.choices.Extras.OutputPlace = olSubfolder;
    view.choices.Extras.OutputSubfolder = "out";
  }
  TBitmap Output(const std::string& name) { return Load(dir.File("out/" + name)); }
};

TEST_F(SizeRuleRunTest, RuleTakesThePlaceOfTheOperationsSize) {
  const struct {
    int32_t operation;
    TPixelFormat format;
    int expectedWidth, expectedHeight;
    TPixelFormat expectedFormat;
  } cases[] = {
      {opCopy, pf24bit, 10, 5, pf24bit},
      {opCopy, pf8bit, 10, 5, pf24bit},   // resampled pictures are 24-bit, as with the resizes
      {opHalf, pf24bit, 10, 5, pf24bit},  // the rule's size, not half
      {opResize, pf24bit, 10, 5, pf24bit},
      {opRotate, pf8bit, 5, 10, pf24bit}, // resized, then turned
      {opTo16Bit, pf24bit, 10, 5, pf16bit},
  };
  view.choices.Extras.SizeRule = srFit;
  view.choices.Extras.FitWidth = 10;
  view.choices.Extras.FitHeight = 10;
  view.choices.SmoothIndex = smSmooth;
  view.choices.Prefix = "";  // one output name, written again for each case
  for (const auto& c : cases) {
    view.files = {dir.File("s.bmp")};
    test::SaveBmp(dir.File("s.bmp"), test::MakePattern(40, 20, c.format));
    view.choices.OperationIndex = c.operation;
    view.choices.WidthText = view.choices.HeightText = "";  // "Resize" needs no edits under a rule
    view.boxes.clear();
    RunToEnd();
    EXPECT_TRUE(view.boxes.empty()) << c.operation;
    const TBitmap out = Output("s.bmp");
    EXPECT_EQ(out.Width(), c.expectedWidth) << c.operation;
    EXPECT_EQ(out.Height(), c.expectedHeight) << c.operation;
    EXPECT_EQ(out.PixelFormat(), c.expectedFormat) << c.operation;
  }
}

TEST_F(SizeRuleRunTest, ShrinkOnlyKeepsAPictureInsideAsCopyWritesIt) {
  const TBitmap source = test::MakePattern(6, 4, pf8bit);
  test::SaveBmp(dir.File("s.bmp"), source);
  view.files = {dir.File("s.bmp")};
  view.choices.Extras.SizeRule = srLongEdge;
  view.choices.Extras.LongEdge = 100;
  view.choices.Extras.ShrinkOnly = true;
  RunToEnd();
  EXPECT_TRUE(test::SamePicture(Output("s.bmp"), source));  // not even made 24-bit
}

TEST_F(SizeRuleRunTest, NoSizeIsTheNoSizesFailure) {
  view.files = {Good("t.bmp", 3, 2)};
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.SizeRule = srScale;
  view.choices.Extras.ScalePercent = 10;
  RunToEnd();
  EXPECT_EQ(view.results[view.files[0]], crNoSize);
  EXPECT_EQ(view.CountBoxes(kNoSizesText), 1);
  EXPECT_FALSE(Exists("t.png"));
}

}  // namespace
}  // namespace kavlo
