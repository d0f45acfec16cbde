// SPDX-License-Identifier: GPL-3.0-or-later
// Folders in (the walk), folders out (output places), the dry run against a real run, and the
// report of a mixed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "convert/folder_walk.h"
#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "convert/run_report.h"
#include "convert/size_rules.h"
#include "convert/translations.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void Touch(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The paths relative to root, for short expectations.
std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& p : paths)
    out.push_back(p.rfind(root, 0) == 0 ? p.substr(root.size()) : p == "-" ? p : "!" + p);
  return out;
}

// ---- folders in --------------------------------------------------------------------------

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.png", "a.JPG", "notes.txt", ".hidden.bmp", ".hid/x.bmp", "sub/c.tga",
                             "sub/deeper/d.bmp", "sub2/e.jpeg", "sub2/f.doc", "Z.bmp"})
      Touch(dir.Path() / name);
    fs::create_directory_symlink(dir.Path(), dir.Path() / "sub" / "loop");          // back to the top
    fs::create_directory_symlink(dir.Path() / "sub2", dir.Path() / "sub" / "link2");  // a folder walked later
    fs::create_symlink(dir.Path() / "sub" / "c.tga", dir.Path() / "link.tga");       // a link to a picture
    fs::create_symlink(dir.Path() / "nowhere.bmp", dir.Path() / "broken.bmp");      // a broken link
  }
  std::string Root() const { return dir.Path().string() + "/"; }
  TempDir dir;
};

TEST_F(WalkTest, PicturesInNameOrderHiddenSkippedLoopsWalkedOnce) {
  // Per folder its pictures in byte order (upper case first), then its subfolders; the link
  // back to the top ends the loop and sub2 is walked once, through the link met first.
  const std::vector<std::string> expected = {"Z.bmp", "a.JPG", "b.png", "link.tga", "sub/c.tga",
                                             "sub/deeper/d.bmp", "sub/link2/e.jpeg"};
  EXPECT_EQ(Relative(PicturesInFolder(dir.Path().string()), Root()), expected);
  // A trailing '/' on the folder given makes no double '/'.
  EXPECT_EQ(Relative(PicturesInFolder(Root()), Root()), expected);
}

TEST_F(WalkTest, ExpandKeepsFilesAndWalksEachFolderOnce) {
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> expected;
  } cases[] = {
      {{"sub2", "x.bmp"}, {"sub2/e.jpeg", "x.bmp"}},                     // a file given stays, even missing
      // sub's link back to the top walks the top once (not sub again); sub2 was walked already
      {{"sub", "sub2"},
       {"sub/c.tga", "sub/deeper/d.bmp", "sub/link2/e.jpeg", "sub/loop/Z.bmp", "sub/loop/a.JPG", "sub/loop/b.png",
        "sub/loop/link.tga"}},
      {{".hid"}, {".hid/x.bmp"}},                                        // a hidden folder given is walked
      {{"notes.txt"}, {"notes.txt"}},                                    // files are not filtered
  };
  for (const auto& c : cases) {
    std::vector<std::string> given;
    for (const std::string& g : c.given) given.push_back(Root() + g);
    EXPECT_EQ(Relative(ExpandPicturePaths(given), Root()), c.expected) << c.given.front();
  }
  EXPECT_TRUE(IsFolder(Root() + "sub/loop"));
  EXPECT_FALSE(IsFolder(Root() + "b.png"));
  EXPECT_FALSE(IsFolder(""));
}

// ---- folders out, and the dry run against the real run -------------------------------------

struct TPlaceCase {
  const char* label;
  int32_t place;
  const char* subfolder;
  const char* folder;  // below the scratch folder
  const char* base;    // below the scratch folder; "" for the common folder
  std::vector<std::string> existing;  // files there before the run
  bool skipExisting;
  bool transliterate;
  std::vector<std::string> expected;  // outputs, in list order ("-" when skipped)
};

void PrintTo(const TPlaceCase& c, std::ostream* os) { *os << c.label; }

class PlaceTest : public test::RunFixture, public ::testing::WithParamInterface<TPlaceCase> {};

TEST_P(PlaceTest, OutputsLandWhereChosenWithoutOverwritingAndAsTheDryRunSaid) {
  const TPlaceCase& c = GetParam();
  const std::string root = dir.Path().string() + "/";
  for (const char* source : {"one/x.bmp", "two/x.bmp", "two/deep/x.bmp", "two/лето.bmp"}) {
    fs::create_directories((dir.Path() / source).parent_path());
    view.files.push_back(Good(source, 4, 3));
  }
  for (const std::string& name : c.existing) Touch(dir.Path() / name, "keep");
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.OutputPlace = c.place;
  view.choices.Extras.OutputSubfolder = c.subfolder;
  view.choices.Extras.OutputFolder = root + c.folder;
  view.choices.Extras.TreeBase = *c.base ? root + c.base : "";
  view.choices.Extras.SkipExisting = c.skipExisting;
  SaveSettings().Transliterate = c.transliterate;

  const TRunReport plan = PlanRun(view.files, view.choices);
  RunToEnd();
  SaveSettings().Transliterate = false;

  std::vector<std::string> outputs;
  for (const TReportEntry& entry : run.Report.Entries())
    outputs.push_back(entry.Outcome == ocConverted ? entry.Output : entry.Outcome == ocSkipped ? "-" : "?");
  EXPECT_EQ(Relative(outputs, root), c.expected);
  for (const TReportEntry& entry : run.Report.Entries()) {
    if (entry.Outcome != ocConverted) continue;
    TBitmap written;
    EXPECT_TRUE(LoadPictureFile(entry.Output, written)) << entry.Output;
    EXPECT_EQ(written.Width(), 4);
  }
  for (const std::string& name : c.existing) EXPECT_EQ(ReadText(dir.Path() / name), "keep") << name;
  // The dry run said exactly this, file for file.
  ASSERT_EQ(plan.Entries().size(), run.Report.Entries().size());
  for (size_t i = 0; i < plan.Entries().size(); ++i) {
    TReportEntry real = run.Report.Entries()[i];
    real.Milliseconds = 0;
    EXPECT_EQ(plan.Entries()[i], real) << ReportLine(plan.Entries()[i]) << " vs " << ReportLine(real);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlaceTest,
    ::testing::Values(
        TPlaceCase{"beside", olBesideSource, "", "", "", {"two/x.png"}, false, false,
                   {"one/x.png", "two/nx.png", "two/deep/x.png", "two/лето.png"}},
        TPlaceCase{"subfolder", olSubfolder, "small", "", "", {}, false, false,
                   {"one/small/x.png", "two/small/x.png", "two/deep/small/x.png", "two/small/лето.png"}},
        TPlaceCase{"folder", olFolder, "", "out", "", {"out/x.png"}, false, false,
                   {"out/nx.png", "out/nnx.png", "out/nnnx.png", "out/лето.png"}},
        TPlaceCase{"folder_translit", olFolder, "", "out", "", {"out/leto.png"}, false, true,
                   {"out/x.png", "out/nx.png", "out/nnx.png", "out/nleto.png"}},
        // A file that no run made is no reason to skip.
        TPlaceCase{"folder_skip", olFolder, "", "out", "", {"out/x.png"}, true, false,
                   {"out/nx.png", "out/nnx.png", "out/nnnx.png", "out/лето.png"}},
        TPlaceCase{"folder_skip_own", olFolder, "", "out", "", {}, true, false,
                   {"out/x.png", "out/nx.png", "out/nnx.png", "out/лето.png"}},  // what the run made is no reason
        TPlaceCase{"tree", olTree, "", "out", "", {}, false, false,
                   {"out/one/x.png", "out/two/x.png", "out/two/deep/x.png", "out/two/лето.png"}},
        TPlaceCase{"tree_base", olTree, "", "out", "two", {"out/deep/x.png"}, false, false,
                   {"out/x.png", "out/nx.png", "out/deep/nx.png", "out/лето.png"}},
        TPlaceCase{"tree_skip", olTree, "", "out", "", {"out/two/x.png"}, true, false,
                   {"out/one/x.png", "out/two/nx.png", "out/two/deep/x.png", "out/two/лето.png"}}),
    [](const ::testing::TestParamInfo<TPlaceCase>& info) { return std::string(info.param.label); });

TEST(OutputPlaceTest, CommonFolderAndPathsOfEachPlace) {
  EXPECT_EQ(CommonFolderOf({"/a/bc/x.bmp", "/a/b/y.bmp"}), "/a/");
  EXPECT_EQ(CommonFolderOf({"/a/b/x.bmp", "/a/b/c/y.bmp", "/a/b/./z.bmp"}), "/a/b/");
  EXPECT_EQ(CommonFolderOf({"/a/x.bmp", "/b/y.bmp"}), "/");
  EXPECT_EQ(CommonFolderOf({}), "");
  TExtras extras;
  EXPECT_EQ(OutputPathFor("p/a.b.bmp", fmtPng, extras), "p/a.b.png");
  EXPECT_EQ(OutputPathFor("noext", fmtJpg, extras), "noext.jpg");
  extras.OutputPlace = olSubfolder;
  extras.OutputSubfolder = "s/t";
  EXPECT_EQ(OutputPathFor("a.bmp", fmtPng, extras), "s/t/a.png");
  extras.OutputPlace = olTree;
  EXPECT_EQ(OutputPathFor("p/a.bmp", fmtPng, extras), "p/a.png");  // no folder named: beside the source
  extras.OutputFolder = "/out/";
  extras.TreeBase = "/p";
  EXPECT_EQ(OutputPathFor("/p/q/r/a.bmp", fmtTga, extras), "/out/q/r/a.tga");
  EXPECT_EQ(OutputPathFor("/pq/a.bmp", fmtTga, extras), "/out/a.tga");  // not below the base: flat
}

// ---- the report of a mixed run ------------------------------------------------------------

// Russian unless a test says otherwise, whatever the locale the tests run under.
class ReportTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    SetTextLanguage(TLanguage::Russian);
  }
  void TearDown() override {
    SetTextLanguage(UserLanguage());
    RunFixture::TearDown();
  }
};

TEST_F(ReportTest, NamesEveryOutcome) {
  const std::string root = dir.Path().string() + "/";
  fs::create_directories(dir.Path() / "x");
  Touch(dir.Path() / "x" / "sub", "a file where the folder should be");
  const std::string c = Good("c.bmp");
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.OutputPlace = olSubfolder;
  view.choices.Extras.OutputSubfolder = "sub";
  view.choices.Extras.SkipExisting = true;
  view.files = {c};
  RunToEnd();  // an earlier run made sub/c.png
  const std::vector<uint8_t> earlier = test::ReadBytes(dir.Path() / "sub" / "c.png");
  view.files = {Good("a.bmp", 4, 4), Damaged("b.bmp"), Good("t.bmp", 1, 1), c, Good("x/d.bmp"), root + "missing.bmp"};
  view.choices.Extras.SizeRule = srScale;
  view.choices.Extras.ScalePercent = 50;  // 1x1 stays 1x1: a side never goes below 1
  IgnoreErrorsSwitch() = true;           // the missing file is skipped without a box
  view.answer = [](const test::TBoxRecord& box) {
    return HasButton(box.buttons, mbIgnore) ? mbIgnore : mbCancel;
  };
  // The damaged file is asked about while errors are not ignored; the switch changes after it.
  view.onCompleted = [](const TZuPicConverterThread& worker) {
    if (worker.FileIndex == 0) IgnoreErrorsSwitch() = false;
    if (worker.FileIndex == 4) IgnoreErrorsSwitch() = true;
  };
  RunToEnd();
  const std::string folderText = "Не удаётся создать папку " + root + "x/sub/: File exists";
  const std::string expected =
      root + "a.bmp -> " + root + "sub/a.png\n" +
      root + "b.bmp: ошибка (" + kLoadFailedText + ": Ошибка чтения файла)\n" +
      root + "t.bmp -> " + root + "sub/t.png\n" +
      root + "c.bmp: пропущен (" + kOutputExistsText + ", " + root + "sub/c.png)\n" +
      root + "x/d.bmp: ошибка (" + folderText + ", " + root + "x/sub/d.png)\n" +
      root + "missing.bmp: пропущен (" + kLoadFailedText + ": No such file or directory)\n";
  EXPECT_EQ(run.Report.Text(), expected);
  EXPECT_EQ(run.Report.Count(ocConverted), 2);
  EXPECT_EQ(run.Report.Count(ocSkipped), 2);
  EXPECT_EQ(run.Report.Count(ocFailed), 2);
  EXPECT_EQ(test::ReadBytes(dir.Path() / "sub" / "c.png"), earlier);
  // The folder's own box names it and the reason, without the save failure's quality advice.
  EXPECT_EQ(view.CountBoxes(folderText), 1);
  EXPECT_EQ(view.CountBoxes(kSaveFailedText), 0);

  // JSON lines: one object per file, fields in a fixed order.
  const std::string json = std::regex_replace(run.Report.JsonLines(), std::regex("\"milliseconds\":[0-9]+"), "\"milliseconds\":0");
  const std::string first = json.substr(0, json.find('\n'));
  EXPECT_EQ(first, "{\"source\":\"" + root + "a.bmp\",\"output\":\"" + root +
                       "sub/a.png\",\"outcome\":\"converted\",\"code\":\"converted\",\"reason\":\"\",\"milliseconds\":0}");
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 6);
  for (const char* code : {"failed-load", "skipped-exists", "failed-save"})
    EXPECT_NE(json.find(std::string("\"code\":\"") + code + "\""), std::string::npos) << code;
  EXPECT_NE(json.find(std::string("\"outcome\":\"skipped\",\"code\":\"skipped-exists\",\"reason\":\"") +
                      kOutputExistsText + "\""),
            std::string::npos);
}

TEST(RunReportTest, JsonStringsStayValidForAnyBytes) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"a\"b\\c\n\x01я", "\"a\\\"b\\\\c\\u000a\\u0001я\""},
      {"\xff.jpg", "\"\\udcff.jpg\""},                  // a byte that starts nothing
      {"\xd0.jpg", "\"\\udcd0.jpg\""},                  // a sequence cut short
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},              // an overlong '/'
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // an encoded surrogate
      {"\xf0\x9f\x99\x82", "\"\xf0\x9f\x99\x82\""},     // four bytes, valid
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

// The words and reasons a user reads come in the core's language; the JSON outcome stays the
// English word scripts match on.
TEST_F(ReportTest, InTheUsersLanguage) {
  view.files = {Good("c.bmp")};
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.SkipExisting = true;
  RunToEnd();  // an earlier run made c.png
  view.files = {Damaged("b.bmp"), view.files[0]};
  IgnoreErrorsSwitch() = true;  // the reader's own message goes into the reason
  const std::string root = dir.Path().string() + "/";
  const struct {
    TLanguage language;
    std::string expected;
  } cases[] = {
      {TLanguage::Russian, root + "b.bmp: пропущен (" + kLoadFailedText + ": Ошибка чтения файла)\n" + root +
                               "c.bmp: пропущен (выходной файл уже есть, " + root + "c.png)\n"},
      {TLanguage::English, root + "b.bmp: skipped (" + Translated(kLoadFailedText, TLanguage::English) +
                               ": Stream read error)\n" + root + "c.bmp: skipped (the output exists, " + root + "c.png)\n"},
  };
  for (const auto& c : cases) {
    SetTextLanguage(c.language);
    RunToEnd();
    EXPECT_EQ(run.Report.Text(), c.expected);
    EXPECT_NE(run.Report.JsonLines().find("\"outcome\":\"skipped\""), std::string::npos);
  }
  SetTextLanguage(TLanguage::Russian);
  TRunReport report;
  report.Begin({"a"});
  EXPECT_EQ(report.Text(), "a: не начат\n");
  SetTextLanguage(TLanguage::English);
  EXPECT_EQ(report.Text(), "a: not started\n");
}

TEST(RunReportTest, NotStartedAndTimeLeft) {
  TRunReport report;
  report.Begin({"a", "b"});
  EXPECT_EQ(report.Count(ocNotStarted), 2);
  EXPECT_EQ(EstimatedTimeLeft(3000, 2, 10), -1);   // too early to say
  EXPECT_EQ(EstimatedTimeLeft(3000, 3, 10), 7000); // 1 s a file, 7 to go
  EXPECT_EQ(EstimatedTimeLeft(3000, 10, 10), 0);
  EXPECT_EQ(EstimatedTimeLeft(4000000000u, 4, 5), 1000000000);  // no overflow
}

}  // namespace
}  // namespace kavlo
