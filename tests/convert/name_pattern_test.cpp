// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/name_pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/exif_fixture.h"
#include "convert/output_place.h"
#include "convert/run_report.h"
#include "picture/name_rules.h"
#include "picture/zujpg.h"
#include "platform/file_times.h"
#include "run_fixture.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Dates are told in this machine's zone: the table's times are UTC.
class UtcZone {
 public:
  UtcZone() {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) old_ = zone, had_ = true;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

struct TPatternCase {
  const char* pattern;
  const char* source;
  const char* expected;
};

TEST(NamePatternTest, PatternsMakeTheseNames) {
  const UtcZone utc;
  TNameFacts facts;
  facts.Position = 7;
  facts.Width = 800;
  facts.Height = 600;
  facts.HasTime = true;
  facts.Time = 1689328805;  // 2023-07-14 10:00:05 UTC
  const TPatternCase cases[] = {
      {"{name}", "/a/Отпуск/лето 2009.jpeg", "лето 2009"},
      {"{name}.{ext}", "/a/b/x.tar.png", "x.tar.webp"},
      {"trip-{n:03}", "/a/b/x.png", "trip-007"},
      {"{n}", "/a/b/x.png", "7"},
      {"{n:1}", "/a/b/x.png", "7"},
      {"{n:0}", "/a/b/x.png", "7"},
      {"{w}x{h}", "/a/b/x.png", "800x600"},
      {"{date}", "/a/b/x.png", "20230714"},
      {"{date:%Y-%m-%d_%H%M%S}", "/a/b/x.png", "2023-07-14_100005"},
      {"{folder}-{name}", "/a/Отпуск/x.png", "Отпуск-x"},
      {"{folder}", "/x.png", "_"},  // the root has no name: never an empty or hidden name
      {"{{n}} {n}", "/a/b/x.png", "{n} 7"},
      {"a}}b", "/a/b/x.png", "a}b"},
      // What no file name holds is taken as '_': a '/' from a date format or the pattern, a
      // line break.
      {"{date:%Y/%m}", "/a/b/x.png", "2023_07"},
      {"a/b", "/a/b/x.png", "a_b"},
      {"a\nb\tc", "/a/b/x.png", "a_b_c"},
      {"..", "/a/b/x.png", "_"},
      {"{nope}", "/a/b/x.png", "{nope}"},  // refused before a run; a stored one stays as written
  };
  for (const TPatternCase& c : cases)
    EXPECT_EQ(PatternedName(c.pattern, c.source, "webp", facts), c.expected) << c.pattern;

  TNameFacts many = facts;
  many.Position = 1234;
  EXPECT_EQ(PatternedName("{n:03}", "/a/x.png", "jpg", many), "1234");  // wider than asked: whole
  TNameFacts unknown;  // before the picture is converted, and outside a list
  EXPECT_EQ(PatternedName("{n:02}-{w}x{h}-{date}", "/a/x.png", "jpg", unknown), "01-{w}x{h}-");
}

TEST(NamePatternTest, UnknownTokensAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"trip-{n:03}", ""},
      {"{name}{ext}{n}{w}{h}{date}{date:%d}{folder}{{x}}", ""},
      {"x{bad}y", "{bad}"},
      {"{N}", "{N}"},
      {"{n:x}", "{n:x}"},
      {"{n:0003}", "{n:0003}"},
      {"{date:}", "{date:}"},
      {"{name:3}", "{name:3}"},
      {"{}", "{}"},
      {"photo-{n", "{n"},
      {"{name}-{exif:Model}", "{exif:Model}"},
  };
  for (const auto& [pattern, problem] : cases) EXPECT_EQ(NamePatternProblem(pattern), problem) << pattern;
  EXPECT_TRUE(PatternUsesSize("a{h}"));
  EXPECT_FALSE(PatternUsesSize("a{{w}}"));
  EXPECT_TRUE(PatternUsesDate("{date:%Y}"));
}

TEST(NamePatternTest, CaptureTimeIsTheExifDateElseTheFileTime) {
  const UtcZone utc;
  test::TempDir dir;
  test::TTiffBuilder t(true);
  const uint32_t ifd0 = t.Directory({t.Pointer(0x8769)});
  const uint32_t exif = t.Directory({t.Ascii(0x9003, "2024:05:06 07:08:09")});
  t.Point(ifd0, 0x8769, exif);
  const std::string taken = dir.File("taken.jpg");
  TPictureMetadata metadata;
  metadata.Exif = t.Block;
  TJPGImage::WriteJPG(test::MakePattern(8, 8), taken, 90, &metadata);
  const std::string plain = dir.File("plain.jpg");
  TJPGImage::WriteJPG(test::MakePattern(8, 8), plain, 90, nullptr);
  ASSERT_TRUE(SetModificationTime(plain, 1000000000, 0));  // 2001-09-09 01:46:40 UTC
  const std::string bmp = dir.File("plain.bmp");
  test::SaveBmp(bmp, test::MakePattern(4, 4));
  ASSERT_TRUE(SetModificationTime(bmp, 1000000000, 0));

  auto named = [](const std::string& source) {
    return PatternedName("{date:%Y%m%d-%H%M%S}", source, "png", WithCaptureTime({}, "{date}", source));
  };
  EXPECT_EQ(named(taken), "20240506-070809");
  EXPECT_EQ(named(plain), "20010909-014640");
  EXPECT_EQ(named(bmp), "20010909-014640");
  EXPECT_EQ(named(dir.File("missing.jpg")), "_");  // no time: the empty name is never made
}

// ---- names in a run --------------------------------------------------------------------

struct TRunCase {
  const char* label;
  const char* pattern;
  bool transliterate;
  int spaceRule;
  std::vector<std::string> existing;  // below the scratch folder, there before the run
  std::vector<std::string> expected;  // the outputs, in list order
};

void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.label; }

class NamedRunTest : public test::RunFixture, public ::testing::WithParamInterface<TRunCase> {};

// The run writes what the dry run said, name for name, prefix and rules included.
TEST_P(NamedRunTest, TheRunWritesTheNamesTheDryRunSaid) {
  const TRunCase& c = GetParam();
  const std::string root = dir.Path().string() + "/";
  fs::create_directories(dir.Path() / "Отпуск");
  fs::create_directories(dir.Path() / "two");
  for (const char* source : {"Отпуск/a b.bmp", "Отпуск/b.bmp", "two/a b.bmp"}) view.files.push_back(Good(source, 4, 3));
  for (const std::string& name : c.existing) std::ofstream(dir.Path() / name) << "keep";
  view.choices.FormatIndex = fmtPng;
  view.choices.Prefix = "n";
  view.choices.Extras.NamePattern = c.pattern;
  SaveSettings().Transliterate = c.transliterate;
  SaveSettings().SpaceRule = c.spaceRule;

  const TRunReport plan = PlanRun(view.files, view.choices);
  RunToEnd();
  std::vector<std::string> outputs;
  for (const TReportEntry& entry : run.Report.Entries()) {
    ASSERT_EQ(entry.Outcome, ocConverted) << ReportLine(entry);
    ASSERT_TRUE(entry.Output.rfind(root, 0) == 0) << entry.Output;
    outputs.push_back(entry.Output.substr(root.size()));
    EXPECT_TRUE(fs::exists(entry.Output)) << entry.Output;
  }
  EXPECT_EQ(outputs, c.expected);
  for (const std::string& name : c.existing) {
    std::ifstream in(dir.Path() / name);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep") << name;
  }
  ASSERT_EQ(plan.Entries().size(), run.Report.Entries().size());
  for (size_t i = 0; i < plan.Entries().size(); ++i) {
    TReportEntry real = run.Report.Entries()[i];
    real.Milliseconds = 0;
    EXPECT_EQ(plan.Entries()[i], real) << ReportLine(plan.Entries()[i]) << " vs " << ReportLine(real);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NamedRunTest,
    ::testing::Values(
        TRunCase{"numbered", "trip-{n:03}", false, 0, {}, {"Отпуск/trip-001.png", "Отпуск/trip-002.png", "two/trip-003.png"}},
        // Two sources named alike by the pattern, and a name already there: the prefix, as ever.
        TRunCase{"same", "{folder}", false, 0, {"two/two.png"},
                 {"Отпуск/Отпуск.png", "Отпуск/nОтпуск.png", "two/ntwo.png"}},
        TRunCase{"name", "{name}", false, 0, {}, {"Отпуск/a b.png", "Отпуск/b.png", "two/a b.png"}},
        // The rules work on the pattern's name: Cyrillic letters of {folder}, the spaces of {name}.
        TRunCase{"rules", "{folder} {name}", true, 2, {"two/two_a_b.png"},
                 {"Отпуск/Otpusk_a_b.png", "Отпуск/Otpusk_b.png", "two/ntwo_a_b.png"}},
        TRunCase{"one_name", "x y", false, 1, {}, {"Отпуск/xy.png", "Отпуск/nxy.png", "two/xy.png"}}));

// The output's size is known once the picture is converted: the run names it, the dry run
// shows the tokens as written.
class NamedSizeTest : public test::RunFixture {};

TEST_F(NamedSizeTest, SizeTokensNameTheOutputsSize) {
  view.files = {Good("a.bmp", 4, 3), Good("b.bmp", 6, 2)};
  view.choices.FormatIndex = fmtPng;
  view.choices.Prefix = "n";
  view.choices.Extras.NamePattern = "{name}-{w}x{h}";
  const TRunReport plan = PlanRun(view.files, view.choices);
  EXPECT_EQ(plan.Entries()[0].Output, dir.File("a-{w}x{h}.png"));
  RunToEnd();
  EXPECT_TRUE(Exists("a-4x3.png"));
  EXPECT_TRUE(Exists("b-6x2.png"));
  EXPECT_EQ(run.Report.Entries()[1].Output, dir.File("b-6x2.png"));
}

}  // namespace
}  // namespace kavlo
