// SPDX-License-Identifier: GPL-3.0-or-later
// Size rules: the sizes they compute, and how the worker applies them with each operation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "convert/run_report.h"
#include "convert/size_rules.h"

namespace kavlo {
namespace {

TExtras RuleExtras(const std::string& rule, int32_t a, int32_t b, bool shrinkOnly) {
  TExtras extras;
  extras.SizeRule = rule == "fit" ? srFit : rule == "long" ? srLongEdge : rule == "scale" ? srScale : srNone;
  extras.FitWidth = a;
  extras.FitHeight = b;
  extras.LongEdge = a;
  extras.ScalePercent = a;
  extras.ShrinkOnly = shrinkOnly;
  return extras;
}

// Every row of fixtures/peer_sizes.tsv: the size vipsthumbnail -s (fit, long edge) and
// ImageMagick -resize (scale) gave for that picture and rule.
TEST(SizeRulesTest, RoundLikeThePeerTools) {
  const std::string path = std::string(KAVLO_SOURCE_DIR) + "/tests/convert/fixtures/peer_sizes.tsv";
  std::ifstream table(path);
  ASSERT_TRUE(table) << path;
  int rows = 0, mismatches = 0;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int width = 0, height = 0, shrink = 0;
    int32_t a = 0, b = 0, expectedWidth = 0, expectedHeight = 0;
    std::string rule;
    ASSERT_TRUE(fields >> width >> height >> rule >> a >> b >> shrink >> expectedWidth >> expectedHeight) << line;
    ++rows;
    int32_t w = -7, h = -7;
    const bool ok = RuleSize(RuleExtras(rule, a, b, shrink != 0), width, height, w, h);
    if (!ok || w != expectedWidth || h != expectedHeight) {
      ++mismatches;
      ADD_FAILURE() << line << ": got " << (ok ? std::to_string(w) + "x" + std::to_string(h) : "no size");
    }
  }
  EXPECT_GT(rows, 0);
  EXPECT_EQ(mismatches, 0) << "of " << rows;
}

// What the peer table does not hold: unusable rule values, sides past int32, empty pictures.
TEST(SizeRulesTest, UnusableValuesAndExtremes) {
  const struct {
    const char* rule;
    int32_t a, b;
    bool shrinkOnly;
    int width, height;
    int32_t expectedWidth, expectedHeight;  // -1: no size
  } cases[] = {
      {"fit", 0, 10, false, 400, 300, -1, -1},
      {"fit", 10, -1, false, 400, 300, -1, -1},
      {"long", 0, 0, false, 400, 300, -1, -1},
      {"scale", 0, 0, false, 400, 300, -1, -1},
      {"none", 0, 0, false, 400, 300, -1, -1},
      {"fit", 10, 10, false, 0, 300, -1, -1},
      {"fit", 160, 120, true, 3, 2, 3, 2},  // inside the box: its own size
      {"scale", 250, 0, true, 3, 2, 3, 2},
      {"scale", 1000, 0, false, INT32_MAX, 1, INT32_MAX, 10},  // held at the largest side
      {"long", 100, 0, false, 3, INT32_MAX, 1, 100},
      {"fit", INT32_MAX, INT32_MAX, false, INT32_MAX, INT32_MAX - 1, INT32_MAX, INT32_MAX - 1},
  };
  for (const auto& c : cases) {
    int32_t w = -7, h = -7;
    const bool ok = RuleSize(RuleExtras(c.rule, c.a, c.b, c.shrinkOnly), c.width, c.height, w, h);
    const std::string label = std::string(c.rule) + " " + std::to_string(c.a) + "," + std::to_string(c.b) +
                              (c.shrinkOnly ? " shrink" : "") + " on " + std::to_string(c.width) + "x" +
                              std::to_string(c.height);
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
  view.choices.Extras.SizeRule = srFit;
  view.choices.Extras.FitWidth = 0;
  view.choices.Extras.FitHeight = 10;
  RunToEnd();
  EXPECT_EQ(view.results[view.files[0]], crNoSize);
  EXPECT_EQ(view.CountBoxes(kNoSizesText), 1);
  EXPECT_FALSE(Exists("t.png"));
}

TEST(SizeRulesTest, SizeListsAsTyped) {
  EXPECT_EQ(SizeList("400,800,1200"), (std::vector<int32_t>{400, 800, 1200}));
  EXPECT_EQ(SizeList("800,400,800"), (std::vector<int32_t>{800, 400}));  // each once, in the order given
  EXPECT_EQ(SizeList("1048576"), (std::vector<int32_t>{1 << 20}));
  for (const char* bad : {"", ",", "400,", "0", "-5", "4x4", "1048577", "99999999", "400 ,800"})
    EXPECT_TRUE(SizeList(bad).empty()) << bad;
}

// One output per size, named by the size through the prefix rule; shrink only leaves out the
// sizes above the source's and says so, keeping the smallest when it would leave out them all.
TEST_F(SizeRuleRunTest, SizesAreOutputsOfTheirOwn) {
  const TBitmap source = test::MakePattern(20, 10, pf24bit);
  test::SaveBmp(dir.File("s.bmp"), source);
  view.files = {dir.File("s.bmp")};
  view.choices.SmoothIndex = smSmooth;
  view.choices.Extras.Sizes = "4,8,16";
  TReportEntry entry;
  view.onCompleted = [&](const TZuPicConverterThread& worker) { entry = EntryOf(worker); };
  RunToEnd();
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(entry.Output, dir.File("out/s-4.bmp"));
  EXPECT_EQ(entry.Code, rcConverted);
  for (const int size : {4, 8, 16}) {
    const TBitmap out = Output("s-" + std::to_string(size) + ".bmp");
    EXPECT_EQ(out.Width(), size);
    EXPECT_EQ(out.Height(), size / 2);
  }
  // Again: the names are taken, so the prefix rule names each anew.
  view.choices.Prefix = "n";
  RunToEnd();
  for (const int size : {4, 8, 16}) EXPECT_EQ(Output("ns-" + std::to_string(size) + ".bmp").Width(), size);

  view.choices.Prefix = "";
  view.choices.Extras.ShrinkOnly = true;
  view.choices.Extras.Sizes = "8,40,20";
  RunToEnd();
  EXPECT_EQ(entry.Code, rcConverted);
  EXPECT_NE(entry.Reason.find("40"), std::string::npos) << entry.Reason;
  EXPECT_FALSE(Exists("out/s-40.bmp"));
  EXPECT_TRUE(test::SamePicture(Output("s-20.bmp"), source));  // its own size, as copy writes it
  view.choices.Extras.Sizes = "30,40";
  RunToEnd();
  EXPECT_FALSE(Exists("out/s-40.bmp"));
  EXPECT_TRUE(test::SamePicture(Output("s-30.bmp"), source));
}

}  // namespace
}  // namespace kavlo
