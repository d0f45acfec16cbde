// SPDX-License-Identifier: GPL-3.0-or-later
// The state lines: which extras are named as in force, a run's summary with its Russian plural
// forms and its English, and the time left.
#include <gtest/gtest.h>

#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "convert/status_lines.h"
#include "convert/translations.h"

namespace kavlo {
namespace {

TEST(StatusLinesTest, ExtrasInForceNamesWhatChangesTheOutputs) {
  // Untouched extras give an empty string, without even the leading "Дополнительно:", so the later
  // cases only need to set what should be named.
  EXPECT_EQ(ExtrasInForceText(TExtras{}, TLanguage::Russian), "");

  TExtras day;  // a subfolder, half the size, and no turning upright
  day.OutputPlace = olSubfolder;
  day.OutputSubfolder = "half";
  day.SizeRule = srScale;
  day.ScalePercent = 50;
  // Upright turning is on by default, so it is switching it off that gets named.
  day.AutoOrient = false;
  EXPECT_EQ(ExtrasInForceText(day, TLanguage::Russian),
            "Дополнительно: подпапка «half», масштаб 50 %, без поворота по EXIF");
  EXPECT_EQ(ExtrasInForceText(day, TLanguage::English),
            "More options: subfolder \u201chalf\u201d, scale 50 %, not turned upright by EXIF");

  // Values kept for a place or a rule not chosen change nothing, so they are not named.
  TExtras unused;
  unused.OutputSubfolder = "half";
  unused.OutputFolder = "/out";
  unused.FitWidth = 10;
  unused.LongEdge = 7;
  // This flag only qualifies a size rule. With no rule chosen it stays unnamed, while the same
  // flag is named below once srFit is set.
  unused.ShrinkOnly = true;
  EXPECT_EQ(ExtrasInForceText(unused, TLanguage::Russian), "");

  TExtras all;
  all.OutputPlace = olTree;
  all.OutputFolder = "/out";
  all.TreeBase = "/photos";
  all.SkipExisting = true;
  // No frame size is set here, so the 1920×1080 expected below comes from the defaults of TExtras.
  all.SizeRule = srFit;
  all.ShrinkOnly = true;
  all.KeepMetadata = all.ToSrgb = all.KeepDates = all.WebPLossless = true;
  // Both of these are on by default and are named for being off, unlike the four flags above,
  // which are named for being on.
  all.ColourConvert = all.JpegRecompress = false;
  EXPECT_EQ(ExtrasInForceText(all, TLanguage::Russian),
            "Дополнительно: в папку «/out» с подпапками, подпапки от «/photos», пропуск существующих, "
            "рамка 1920×1080, только уменьшать, с метаданными, цвета в sRGB, без преобразования цветов, с датой файла, WebP без потерь, "
            "JPEG XL без пересжатия JPEG");
  // TreeBase still holds "/photos", but it belongs to olTree, so the plain folder text must drop
  // it. The long side of 1600 is again a default, and the frame disappears together with srFit.
  all.OutputPlace = olFolder;
  all.SizeRule = srLongEdge;
  EXPECT_EQ(ExtrasInForceText(all, TLanguage::English),
            "More options: into folder \u201c/out\u201d, existing files skipped, long side 1600, only shrink, "
            "metadata kept, colours to sRGB, colours not converted, file dates kept, lossless WebP, "
            "JPEG XL without JPEG recompression");
}

TEST(StatusLinesTest, LocationAndJpegExtrasAreNamed) {
  TExtras e;
  e.StripLocation = e.JpegLosslessTurn = e.JpegOptimize = e.JpegProgressive = true;
  // The number is written out digit by digit, so 444 reads as 4:4:4.
  e.JpegChroma = 444;
  EXPECT_EQ(ExtrasInForceText(e, TLanguage::Russian),
            "Дополнительно: без координат GPS, JPEG поворачивается без перекодирования, оптимизированный JPEG, "
            "прогрессивный JPEG, цветность JPEG 4:4:4");
  EXPECT_EQ(ExtrasInForceText(e, TLanguage::English),
            "More options: GPS location removed, JPEG turned without re-encoding, optimised JPEG, progressive JPEG, "
            "JPEG chroma 4:4:4");
  // A chroma value no encoder setting matches names nothing.
  TExtras odd;
  odd.JpegChroma = 411;
  EXPECT_EQ(ExtrasInForceText(odd, TLanguage::English), "");
}

TEST(StatusLinesTest, TargetSizeAndOnlyIfSmallerAreNamed) {
  TExtras e;
  e.MaxSize = 200000;
  e.OnlyIfSmaller = true;
  EXPECT_EQ(ExtrasInForceText(e, TLanguage::Russian),
            "Дополнительно: не больше 200 КБ, только если меньше исходного");
  e.MaxSize = 150001;
  EXPECT_EQ(ExtrasInForceText(e, TLanguage::English),
            "More options: no more than 150001 bytes, only if smaller than the source");
}

TEST(StatusLinesTest, RussianPluralForms) {
  // Each pair is a count and the index of its form: 0 as for 1, 1 as for 2 and 4, 2 as for 0 and
  // 5. The last digit decides, except that endings such as 11, 12 and 14 take form 2: 21 gives 0,
  // but 111 gives 2.
  const std::pair<int64_t, int> cases[] = {{0, 2},  {1, 0},  {2, 1},  {4, 1},  {5, 2},   {11, 2},  {12, 2},
                                           {14, 2}, {21, 0}, {22, 1}, {25, 2}, {101, 0}, {111, 2}, {1004, 1}};
  for (const auto& [count, form] : cases) EXPECT_EQ(RussianPluralForm(count), form) << count;
}

TEST(StatusLinesTest, RunSummary) {
  struct TCase {
    TRunCounts counts;  // converted, warned, failed, skipped, in work, not started
    TLanguage language;
    const char* text;
    bool success;
    bool warned;
  };
  const TCase cases[] = {
      {{10, 0, 2, 1}, TLanguage::Russian, "Готово: 10 преобразовано, 2 с ошибками, 1 пропущен", false, false},
      {{10, 0, 2, 1}, TLanguage::English, "Done: 10 converted, 2 failed, 1 skipped", false, false},
      {{1, 0, 1, 0}, TLanguage::Russian, "Готово: 1 преобразован, 1 с ошибкой", false, false},
      {{21, 0, 0, 0}, TLanguage::Russian, "Готово: 21 преобразован", true, false},
      {{11, 0, 0, 0}, TLanguage::Russian, "Готово: 11 преобразовано", true, false},
      // Written with warnings: counted apart, neither a success nor a failure.
      {{3, 1, 0, 0}, TLanguage::Russian, "Готово: 3 преобразовано, 1 с предупреждением", false, true},
      {{0, 2, 0, 0}, TLanguage::English, "Done: 2 with warnings", false, true},
      {{0, 21, 0, 1}, TLanguage::Russian, "Готово: 21 с предупреждением, 1 пропущен", false, false},
      // Nothing converted is never "done", whatever else happened.
      {{0, 0, 0, 5}, TLanguage::Russian, "Ничего не преобразовано: 5 пропущено", false, false},
      {{0, 0, 0, 5}, TLanguage::English, "Nothing converted: 5 skipped", false, false},
      {{0, 0, 0, 0}, TLanguage::Russian, "Ничего не преобразовано", false, false},
      {{3, 0, 0, 0, 0, 7}, TLanguage::Russian, "Остановлено: 3 преобразовано, 7 не начато", false, false},
      {{3, 0, 0, 0, 0, 1}, TLanguage::English, "Stopped: 3 converted, 1 not started", false, false},
      // A run going on says so, and how many files are in work.
      {{9, 0, 0, 0, 2, 29}, TLanguage::Russian, "Идёт преобразование: 9 преобразовано, 2 в работе, 29 не начато", false, false},
      {{9, 0, 0, 0, 1, 0}, TLanguage::English, "Converting: 9 converted, 1 in work", false, false},
      // Files written without a part of their source are counted apart, and not as a plain success.
      {{8, 0, 0, 0, 0, 0, 2}, TLanguage::Russian, "Готово: 8 преобразовано, 2 частично", false, true},
      {{0, 0, 0, 0, 0, 0, 1}, TLanguage::English, "Done: 1 in part", false, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RunSummaryText(c.counts, c.language), c.text);
    EXPECT_EQ(RunSucceeded(c.counts), c.success) << c.text;
    EXPECT_EQ(RunWarned(c.counts), c.warned) << c.text;
  }
}

TEST(StatusLinesTest, CountsComeFromTheReport) {
  TRunReport report;
  report.Begin({"a", "b", "c", "d", "e", "f", "g", "h"});
  report.Set(0, {"a", "a.jpg", ocConverted, rcConverted, "", 1});
  report.Set(1, {"b", "b.jpg", ocConverted, rcConverted, "", 1});
  report.Set(2, {"c", "c.jpg", ocSkipped, rcSkippedExists, kOutputExistsText, 0});
  report.Set(3, {"d", "d.jpg", ocFailed, rcFailedLoad, "bad", 0});
  report.Set(4, {"e", "e.jpg", ocConverted, rcConvertedWithWarnings, "cut", 1});
  report.Set(5, {"f", "f.jpg", ocConverted, rcOverSize, "big", 1});
  // Every code other than a plain conversion is written with a warning.
  for (int code = rcConverted + 1; code <= rcOverSize; ++code) {
    TReportEntry entry{"x", "x.jpg", ocConverted, static_cast<TReportCode>(code), "", 1};
    EXPECT_EQ(SummaryKindOf(entry), skWarned) << ReportCodeName(entry.Code);
  }
  // A file that left a part of its source out is counted apart.
  EXPECT_EQ(SummaryKindOf({"x", "x.png", ocConverted, rcConvertedPartly, "page 1 of 3", 1}), skPartly);
  const TRunCounts counts = CountOutcomes(report);
  EXPECT_EQ(counts[skConverted], 2);
  EXPECT_EQ(counts[skWarned], 2);
  EXPECT_EQ(counts.Written(), 4);
  EXPECT_EQ(counts[skSkipped], 1);
  EXPECT_EQ(counts[skFailed], 1);
  EXPECT_EQ(counts[skNotStarted], 2);
  EXPECT_EQ(counts[skInWork], 0);
  // While the run goes on, the started files not finished are in work, in the counts and the text.
  const TRunCounts going = CountOutcomes(report, 7);
  EXPECT_EQ(going[skInWork], 1);
  EXPECT_EQ(going[skNotStarted], 1);
  const TLanguage before = TextLanguage();
  SetTextLanguage(TLanguage::English);
  EXPECT_EQ(report.Text(7).substr(report.Text(7).find("g:")), "g: in work\nh: not started\n");
  SetTextLanguage(TLanguage::Russian);
  EXPECT_EQ(report.Text().substr(report.Text().find("g:")), "g: не начат\nh: не начат\n");
  SetTextLanguage(before);
}

TEST(StatusLinesTest, TimeLeft) {
  // A negative time stands for no estimate and gives no text at all, not a zero clock.
  EXPECT_EQ(TimeLeftText(-1, TLanguage::Russian), "");
  // The time is in milliseconds: 83000 is 83 seconds, or 1 minute 23 seconds. The word goes before
  // the clock in Russian and after it in English.
  EXPECT_EQ(TimeLeftText(83000, TLanguage::Russian), "осталось 00:01:23");
  EXPECT_EQ(TimeLeftText(83000, TLanguage::English), "00:01:23 left");
}

}  // namespace
}  // namespace kavlo
