// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/converter_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "convert/run_fixture.h"
#include "imaging/pixel_formats.h"
#include "convert/output_names.h"
#include "picture/name_rules.h"

namespace kavlo {
namespace {

struct SizeCase {
  int width, height;
  int32_t newWidth, newHeight;  // as parsed; -1 not given
  bool ok;
  int32_t wantWidth, wantHeight;
};

TEST(SizeCompletionTest, Table) {
  const SizeCase cases[] = {
      {1024, 768, -1, 9, true, 11, 9},      // the single-precision ratio shows: not 12
      {640, 480, -1, 21, true, 27, 21},
      {400, 200, -1, 100, true, 200, 100},
      {400, 200, 100, -1, true, 100, 50},
      {400, 200, 100, 100, true, 100, 100},  // both given: the aspect is not kept
      {400, 200, -1, -1, false, -1, -1},
      {1000, 10, 1, -1, true, 1, 0},         // completes to 0 (caught later, never resampled)
      {1000, 10, 0, -1, true, 0, 0},         // a given 0 does not divide by zero
      {0, 10, -1, 5, true, 0, 5},            // an empty picture neither
      {10, 0, -1, 5, true, 0, 5},
      {3, 1, -1, 2147483647, true, 2147483647, 2147483647},  // clamped, fails later as too large
  };
  for (const SizeCase& c : cases) {
    int32_t w = c.newWidth, h = c.newHeight;
    EXPECT_EQ(CompleteSize(c.width, c.height, w, h), c.ok) << c.width << "x" << c.height;
    EXPECT_EQ(w, c.wantWidth) << c.width << "x" << c.height << " " << c.newWidth << "," << c.newHeight;
    EXPECT_EQ(h, c.wantHeight) << c.width << "x" << c.height << " " << c.newWidth << "," << c.newHeight;
  }
}

TEST(SizeCompletionTest, ResamplerChoice) {
  EXPECT_EQ(ResamplerFor(0, 10, 10, 5, 5), rkRough);
  EXPECT_EQ(ResamplerFor(1, 10, 10, 5, 5), rkSmooth);
  EXPECT_EQ(ResamplerFor(2, 10, 10, 20, 20), rkSmooth);  // enlarging both sides
  EXPECT_EQ(ResamplerFor(2, 10, 10, 10, 10), rkSmooth);
  EXPECT_EQ(ResamplerFor(2, 10, 10, 9, 40), rkSuper);    // one side shrinks
  EXPECT_EQ(ResamplerFor(2, 10, 10, 40, 9), rkSuper);
  EXPECT_EQ(ResamplerFor(-1, 10, 10, 5, 5), rkNone);
  EXPECT_EQ(ResamplerFor(3, 10, 10, 5, 5), rkNone);
}

using WorkerTest = test::RunFixture;
using test::MakePattern;
using test::SamePicture;
using test::SaveBmp;

// One file through the run with the given operation; returns the saved picture's size.
TEST_F(WorkerTest, ResizeSizes) {
  struct Case {
    int32_t op;
    const char* w;
    const char* h;
    int srcW, srcH;
    int outW, outH;  // 0: no output, kNoSizesText
  };
  const Case cases[] = {
      {1, "abc", "10", 40, 20, 20, 10},
      {1, "-5", "10", 40, 20, 20, 10},   // a negative number counts as not given
      {1, " 12", "", 40, 20, 12, 6},
      {1, "$10", "$10", 40, 20, 16, 16},
      {1, "a", "b", 40, 20, 0, 0},
      {1, "0", "5", 40, 20, 0, 0},       // a side of 0 is treated like no size
      {1, "1", "", 1000, 10, 0, 0},      // completes to 0
      {2, "", "", 5, 3, 2, 1},
      {3, "", "", 3, 3, 0, 0},           // a quarter of 3 is 0
      {2, "", "", 1, 1, 0, 0},
      {4, "", "", 5, 3, 10, 6},
      {5, "", "", 2, 3, 8, 12},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string name = "r" + std::to_string(i++) + ".bmp";
    view.files = {Good(name, c.srcW, c.srcH)};
    view.choices.OperationIndex = c.op;
    view.choices.WidthText = c.w;
    view.choices.HeightText = c.h;
    view.boxes.clear();
    RunToEnd();
    if (c.outW == 0) {
      ASSERT_EQ(view.boxes.size(), 1u);
      EXPECT_EQ(view.boxes[0].text, kNoSizesText);
      EXPECT_EQ(view.boxes[0].kind, mtWarning);
      EXPECT_EQ(view.results[view.files[0]], crNoSize);
      EXPECT_EQ(view.outputs[view.files[0]], view.files[0]);
      EXPECT_FALSE(Exists("n" + name));
    } else {
      EXPECT_TRUE(view.boxes.empty());
      const TBitmap out = Load(dir.File("n" + name));
      EXPECT_EQ(out.Width(), c.outW);
      EXPECT_EQ(out.Height(), c.outH);
      EXPECT_EQ(out.PixelFormat(), pf24bit);
    }
  }
}

TEST_F(WorkerTest, BadSizesPromptForEveryFileAndTheRunGoesOn) {
  view.files = {Good("a.bmp"), Good("b.bmp"), Good("c.bmp")};
  view.choices.OperationIndex = 1;
  view.choices.WidthText = "a";
  view.choices.HeightText = "b";
  RunToEnd();
  EXPECT_EQ(view.CountBoxes(kNoSizesText), 3);
  EXPECT_EQ(view.beeps, 4);  // one before each box, one at the end
  EXPECT_FALSE(Exists("na.bmp"));
}

TEST_F(WorkerTest, TwentyFourBitsOnlyWhereTheOperationNeedsIt) {
  const TBitmap src8 = MakePattern(5, 3, pf8bit);
  SaveBmp(dir.File("p.bmp"), src8);
  view.files = {dir.File("p.bmp")};

  view.choices.OperationIndex = 0;  // Copy keeps 8 bits
  view.choices.Prefix = "copy_";
  RunToEnd();
  EXPECT_TRUE(SamePicture(Load(dir.File("copy_p.bmp")), src8));

  view.choices.OperationIndex = 6;  // Rotate goes through 24 bits
  view.choices.Prefix = "rot_";
  RunToEnd();
  const TBitmap rotated = Load(dir.File("rot_p.bmp"));
  ASSERT_EQ(rotated.PixelFormat(), pf24bit);
  ASSERT_EQ(rotated.Width(), 3);
  ASSERT_EQ(rotated.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(rotated.PixelBGRA(x, y), src8.PixelBGRA(y, x));

  const struct {
    int32_t op;
    TPixelFormat format;
  } depths[] = {{7, pf16bit}, {8, pf15bit}, {9, pf24bit}};
  for (const auto& d : depths) {
    view.choices.OperationIndex = d.op;
    view.choices.Prefix = "d" + std::to_string(d.op) + "_";
    RunToEnd();
    TBitmap expected;
    expected.SetPixelFormat(d.format);
    CopyPixels(src8, expected);
    EXPECT_TRUE(SamePicture(Load(dir.File(view.choices.Prefix + "p.bmp")), expected)) << d.op;
  }
}

TEST_F(WorkerTest, UnknownIndicesCopyAndKeepTheSize) {
  const TBitmap src8 = MakePattern(6, 4, pf8bit);
  SaveBmp(dir.File("p.bmp"), src8);
  view.files = {dir.File("p.bmp")};
  view.choices.OperationIndex = 2;  // half, but no smoothing selected: converted, not resized
  view.choices.SmoothIndex = -1;
  view.choices.Prefix = "s_";
  RunToEnd();
  TBitmap expected;
  expected.SetPixelFormat(pf24bit);
  CopyPixels(src8, expected);
  EXPECT_TRUE(SamePicture(Load(dir.File("s_p.bmp")), expected));

  view.choices.OperationIndex = -1;  // no operation: a copy
  view.choices.SmoothIndex = 0;
  view.choices.Prefix = "o_";
  RunToEnd();
  EXPECT_TRUE(SamePicture(Load(dir.File("o_p.bmp")), src8));
}

TEST_F(WorkerTest, TooLargeResultIsReportedNotFatal) {
  view.files = {Good("a.bmp"), Good("b.bmp")};
  view.choices.OperationIndex = 1;
  view.choices.WidthText = "20000";
  view.choices.HeightText = "20000";  // 4e8 pixels, over the picture-size limit
  RunToEnd();
  ASSERT_EQ(view.CountBoxes(kOutOfMemoryText), 2);
  EXPECT_EQ(view.boxes[0].kind, mtError);
  EXPECT_EQ(view.boxes[0].buttons, MsgButtons({mbCancel, mbAbort}));
  EXPECT_EQ(view.results[view.files[0]], crFailed);
  EXPECT_FALSE(Exists("na.bmp"));

  view.boxes.clear();
  view.answer = [](const test::TBoxRecord&) { return mbAbort; };
  RunToEnd();
  EXPECT_EQ(view.boxes.size(), 1u);  // Abort: the second file never starts
}

TEST_F(WorkerTest, EmptyPrefixOverwritesTheSourceItself) {
  const TBitmap src8 = MakePattern(4, 4, pf8bit);
  SaveBmp(dir.File("p.bmp"), src8);
  view.files = {dir.File("p.bmp")};
  view.choices.OperationIndex = 9;
  view.choices.Prefix = "";
  RunToEnd();
  EXPECT_EQ(view.outputs[view.files[0]], dir.File("p.bmp"));
  EXPECT_EQ(Load(dir.File("p.bmp")).PixelFormat(), pf24bit);
  EXPECT_FALSE(Exists("np.bmp"));
}

TEST_F(WorkerTest, SaveRulesAppliedWithoutOverwriting) {
  SaveSettings().Transliterate = true;
  SaveSettings().SpaceRule = 2;
  const TBitmap pic = MakePattern(3, 2);
  SaveBmp(dir.File("Щука и ёж.bmp"), pic);
  SaveSettings().Transliterate = false;
  SaveSettings().SpaceRule = 0;
  SaveBmp(dir.File("Щука и ёж.bmp"), pic);  // both the plain and the ruled name exist now
  const TBitmap other = MakePattern(7, 7);
  SaveBmp(dir.File("leto.bmp"), other);
  SaveBmp(dir.File("лето.BMP"), pic);

  SaveSettings().Transliterate = true;
  SaveSettings().SpaceRule = 2;
  view.files = {dir.File("Щука и ёж.bmp")};
  RunToEnd();
  EXPECT_EQ(view.outputs[view.files[0]], dir.File("nЩука и ёж.bmp"));  // the caller's name
  EXPECT_TRUE(SamePicture(Load(dir.File("nShuka_i_ezh.bmp")), pic));

  SaveSettings().SpaceRule = 0;
  view.files = {dir.File("лето.BMP")};
  RunToEnd();
  SaveSettings().Transliterate = false;
  EXPECT_TRUE(SamePicture(Load(dir.File("nleto.bmp")), pic));
  EXPECT_TRUE(SamePicture(Load(dir.File("leto.bmp")), other));  // untouched
}

TEST_F(WorkerTest, WriterExceptionIsAFailedSave) {
  view.files = {Good("a.bmp")};
  view.choices.FormatIndex = 3;  // Targa, whose writer throws
  view.choices.Prefix = "";
  const std::string target = dir.File("a.tga");
  test::WriteBytes(target, {1, 2, 3, 4});
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  RunToEnd();
  ASSERT_EQ(view.CountBoxes(kSaveFailedText), 1);
  EXPECT_EQ(view.boxes[0].file, view.files[0] + ": " + target);  // the source first, then the output
  EXPECT_EQ(view.boxes[0].systemError, EACCES);  // the reason goes with the fixed text
  EXPECT_EQ(view.results[view.files[0]], crSaveFailed);
  EXPECT_EQ(test::ReadBytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// With an empty prefix a name another worker is writing is not written again: kSaveFailedText.
TEST_F(WorkerTest, EmptyPrefixLeavesANameBeingWrittenAlone) {
  view.files = {Good("a.bmp")};
  view.choices.FormatIndex = 2;
  view.choices.Prefix = "";
  const std::string busy = dir.File("a.png");
  ASSERT_TRUE(ClaimName(busy));
  RunToEnd();
  ReleaseName(busy);
  ASSERT_EQ(view.CountBoxes(kSaveFailedText), 1);
  EXPECT_EQ(view.boxes[0].systemError, 0);  // no system call failed
  EXPECT_EQ(view.results[view.files[0]], crSaveFailed);
  EXPECT_FALSE(Exists("a.png"));
  EXPECT_FALSE(IsNameClaimed(busy));
}

// A failed load carries the system's reason when there is one: a missing file is told apart
// from a damaged one.
TEST_F(WorkerTest, LoadPromptsCarryTheSystemsReason) {
  test::WriteBytes(dir.File("bad.png"), {1, 2, 3});
  view.files = {dir.File("missing.bmp"), dir.File("bad.png"), dir.Path().string()};
  RunToEnd();
  ASSERT_EQ(view.CountBoxes(kLoadFailedText), 3);
  std::map<std::string, int> reasons;
  for (const auto& box : view.boxes) reasons[box.file] = box.systemError;
  EXPECT_EQ(reasons[dir.File("missing.bmp")], ENOENT);
  EXPECT_EQ(reasons[dir.File("bad.png")], 0);
  EXPECT_EQ(reasons[dir.Path().string()], EISDIR);
}

// Each writer gets the quality of its own kind: JPEG the JPEG setting (safe saving applied), WebP
// and AVIF the control's value; the lossless switch reaches the writers that have one.
TEST_F(WorkerTest, EachWriterGetsTheQualityOfItsKind) {
  view.files = {Good("q.bmp", 64, 48)};
  const auto sizeAt = [&](const char* format, int jpegQuality, int quality, bool lossless = false) {
    QualitySwitches().JpegQuality = jpegQuality;
    QualitySwitches().Quality = quality;
    view.choices.FormatIndex = *FindFormat(format);
    view.choices.Extras.WebPLossless = lossless;
    view.choices.Prefix = std::string(format) + std::to_string(jpegQuality) + "_" + std::to_string(quality) + "_";
    RunToEnd();
    const std::string output = view.outputs[view.files[0]];
    std::error_code error;
    const auto size = std::filesystem::file_size(output, error);
    EXPECT_FALSE(error) << output;
    return size;
  };
  EXPECT_LT(sizeAt("jpg", 10, 100), sizeAt("jpg", 100, 10));
  EXPECT_LT(sizeAt("webp", 100, 10), sizeAt("webp", 10, 100));
  EXPECT_LT(sizeAt("avif", 100, 10), sizeAt("avif", 10, 100));
  // Lossless WebP ignores the quality: the same file at either.
  EXPECT_EQ(sizeAt("webp", 100, 10, true), sizeAt("webp", 100, 90, true));
  QualitySwitches().JpegQuality = 100;
  QualitySwitches().Quality = 100;
}

TEST_F(WorkerTest, WorkersRunAtIdlePriorityByDefault) {
  SetWorkerThreadPriority(tpIdle);
  TZuPicConverterThread* worker = new TZuPicConverterThread(true, run);
  EXPECT_EQ(worker->Priority, tpIdle);
  EXPECT_TRUE(worker->FreeOnTerminate);
  EXPECT_TRUE(worker->SourceBitmap && worker->TargetBitmap);
  EXPECT_FALSE(worker->Source24Bitmap);
  delete worker;  // never started
  SetWorkerThreadPriority(tpNormal);
}

}  // namespace
}  // namespace kavlo
