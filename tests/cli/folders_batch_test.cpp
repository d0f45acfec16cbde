// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch with folders in and out, size rules, the dry run and the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/options.h"
#include "common/test_support.h"
#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "convert/size_rules.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

using test::Quote;

// A file that cannot be opened gives an empty string here instead of an error, so a missing report
// or output shows up as a failed comparison in the calling test. Binary mode keeps line ends as
// written, which the exact comparisons need.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program works inside dir, while its captured output goes to io, so the capture files never
// turn up among the files a test walks or checks. GoogleTest builds a new fixture for each test,
// so folders and lang do not carry over.
class FolderBatchTest : public ::testing::Test {
 protected:
  struct TResult {
    int status = -1;
    std::string out, err;
  };
  // kavlo-batch with args, run in the scratch folder under LANG=lang (no other locale variable).
  TResult Run(const std::vector<std::string>& args) {
    // LC_ALL and LC_MESSAGES outrank LANG, so values inherited from the developer's shell would
    // otherwise decide the message language.
    std::string command = "cd " + Quote(dir.Path().string()) + " && env -u LC_ALL -u LC_MESSAGES LANG=" + Quote(lang) +
                          " " + Quote(std::string(KAVLO_BINARY_DIR) + "/kavlo-batch");
    // Quoting each argument by itself lets an argument with blanks, or an empty one, arrive as a
    // single argument.
    for (const std::string& arg : args) command += " " + Quote(arg);
    // Both redirections truncate, so a second Run in the same test reads only its own output. With
    // /dev/null as input, a read from stdin ends at once instead of hanging the test.
    command += " >" + Quote(io.File("out")) + " 2>" + Quote(io.File("err")) + " </dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux exit 2 arrives as 512.
    // WEXITSTATUS is valid only after a normal exit, hence the -1 otherwise.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(io.File("out")), ReadText(io.File("err"))};
  }
  // The name may contain folders: for p/sub/b.bmp, p/sub is made first. For a plain name the
  // parent is the scratch folder itself, and create_directories accepts one that exists.
  void Picture(const std::string& name, int w, int h) {
    fs::create_directories((dir.Path() / name).parent_path());
    test::SaveBmp(dir.File(name), test::MakePattern(w, h));
  }
  // EXPECT is used because ASSERT cannot return from a function with a value; after a failed load
  // the caller still goes on with the bitmap.
  TBitmap Load(const std::string& name) {
    TBitmap bitmap;
    EXPECT_TRUE(LoadPictureFile(dir.File(name), bitmap)) << name;
    return bitmap;
  }
  bool Exists(const std::string& name) { return fs::exists(dir.File(name)); }

  // Read afresh by each Run, so a test may switch language between two runs.
  std::string lang = "C";
  test::TempDir dir;
  test::TempDir io;
};

TEST_F(FolderBatchTest, FolderNeedsRecursiveAndIsWalkedWithIt) {
  Picture("p/a.bmp", 4, 4);
  Picture("p/sub/b.bmp", 4, 4);
  Picture("p/.hidden/c.bmp", 4, 4);
  // Must be passed over silently: the exact stdout and exit 0 below leave no room for a line about
  // it.
  std::ofstream(dir.File("p/notes.txt")) << "not a picture";
  TResult r = Run({"-f", "png", "p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("p is a folder; add -r"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("p/a.png"));

  // The same arguments plus -r, on the same tree, which the refused run left without outputs.
  r = Run({"-f", "png", "-r", "--verbose", "p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "p/a.bmp -> p/a.png\np/sub/b.bmp -> p/sub/b.png\n");
  EXPECT_FALSE(Exists("p/.hidden/c.png"));
}

// The plan printed by the dry run is the yardstick for the real run, so both have to choose the
// same names in the same order. The two x.bmp meet in one output folder, so the later one gets the
// n prefix.
TEST_F(FolderBatchTest, DryRunPredictsTheRunAndTheReportRecordsIt) {
  // Colliding names from different folders, a file of the user's at one plain name, a size rule.
  Picture("p/one/x.bmp", 40, 20);
  Picture("p/two/x.bmp", 20, 40);
  Picture("p/two/y.bmp", 4, 2);
  Picture("p/z.bmp", 8, 8);
  fs::create_directories(dir.Path() / "out");
  std::ofstream(dir.File("out/z.png")) << "keep";
  const std::vector<std::string> common = {"-f", "png", "-r", "-O", "out", "--long-edge", "10", "--shrink-only",
                                           "--skip-existing", "p"};
  std::vector<std::string> dry = common;
  dry.push_back("--dry-run");
  lang = "en_US.UTF-8";
  const TResult plan = Run(dry);
  EXPECT_EQ(plan.status, 0) << plan.err;
  const std::string exists = "the output exists";
  // No run made out/z.png: it is no reason to skip, and it is kept.
  EXPECT_EQ(plan.out,
            "p/z.bmp -> out/nz.png\n"
            "p/one/x.bmp -> out/x.png\n"
            "p/two/x.bmp -> out/nx.png\n"
            "p/two/y.bmp -> out/y.png\n");
  EXPECT_FALSE(Exists("out/x.png"));  // nothing written

  // With --verbose the real run prints the same "source -> output" lines as the dry run, which
  // makes the direct comparison with plan.out possible.
  std::vector<std::string> real = common;
  for (const char* arg : {"--verbose", "--report", "report.json"}) real.push_back(arg);
  const TResult r = Run(real);
  EXPECT_EQ(r.status, 0) << r.err;  // a file skipped on request is no failure
  EXPECT_EQ(r.out, plan.out);
  EXPECT_EQ(ReadText(dir.File("out/z.png")), "keep");
  // A long edge of 10 turns 40x20 into 10 wide and 20x40 into 10 high, so the width is checked for
  // one picture and the height for the other.
  EXPECT_EQ(Load("out/x.png").Width(), 10);
  EXPECT_EQ(Load("out/nx.png").Height(), 10);
  EXPECT_EQ(Load("out/y.png").Width(), 4);  // shrink only: already inside
  const std::string report = ReadText(dir.File("report.json"));
  // One line per source, each ended by a newline: four sources, four newlines.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
  // rfind from position 0 tests for a prefix. The text stops before the milliseconds because their
  // value changes from run to run.
  EXPECT_EQ(report.rfind("{\"source\":\"p/z.bmp\",\"output\":\"out/nz.png\",\"outcome\":\"converted\","
                         "\"code\":\"converted\",\"reason\":\"\",\"milliseconds\":", 0), 0u)
      << report;
  EXPECT_NE(report.find("{\"source\":\"p/two/x.bmp\",\"output\":\"out/nx.png\",\"outcome\":\"converted\""),
            std::string::npos) << report;

  // Run again: everything the first run made is skipped now, each source by its own output.
  const TResult again = Run(real);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "p/z.bmp: skipped (" + exists + ", out/nz.png)\n"
            "p/one/x.bmp: skipped (" + exists + ", out/x.png)\n"
            "p/two/x.bmp: skipped (" + exists + ", out/nx.png)\n"
            "p/two/y.bmp: skipped (" + exists + ", out/y.png)\n");
  // If a source were not matched to its own earlier output, the taken names would push it to yet
  // another prefix.
  EXPECT_FALSE(Exists("out/nnx.png"));
  EXPECT_FALSE(Exists("out/nnz.png"));
  EXPECT_EQ(ReadText(dir.File("out/z.png")), "keep");

  // --keep-tree mirrors below the deepest common folder, p/.
  const TResult tree = Run({"-f", "png", "-O", "mirror", "--keep-tree", "--verbose", "p/one/x.bmp", "p/two/x.bmp"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out, "p/one/x.bmp -> mirror/one/x.png\np/two/x.bmp -> mirror/two/x.png\n");
}

TEST_F(FolderBatchTest, FolderThatCannotBeMadeFailsTheFileAndSaysWhy) {
  Picture("a.bmp", 4, 4);
  Picture("b.bmp", 4, 4);
  // A regular file stands where a parent folder is needed, so making blocker/out fails with "Not a
  // directory", even for root.
  std::ofstream(dir.File("blocker")) << "a file";
  // Its own message, naming the folder and the reason, in the locale's language; never the save
  // failure's advice about JPEG quality.
  const struct {
    const char* lang;
    std::string message;
  } cases[] = {
      {"C", "Не удаётся создать папку blocker/out/: Not a directory"},
      {"en_GB.UTF-8", "The folder blocker/out/ cannot be created: Not a directory"},
  };
  for (const auto& c : cases) {
    lang = c.lang;
    // Two sources show that the first failure does not stop the run: each gets its own line, and
    // the exit code is 1, not the 2 of a refused command line.
    const TResult r = Run({"-f", "png", "-O", "blocker/out", "--report", "r.json", "a.bmp", "b.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("blocker/out/a.png: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("blocker/out/b.png: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kSaveFailedText), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("quality"), std::string::npos) << r.err;
    const std::string report = ReadText(dir.File("r.json"));
    // The report carries the same localized reason as stderr, beside a code that is identical in
    // both languages.
    EXPECT_NE(report.find("\"outcome\":\"failed\",\"code\":\"failed-save\",\"reason\":\"" + c.message + "\""), std::string::npos) << report;
  }
}

TEST_F(FolderBatchTest, OptionsOfPlacesAndSizes) {
  Picture("a.bmp", 4, 4);
  Picture("b/a.bmp", 4, 4);
  cli::TBatchOptions options;
  std::string error;
  // Parsed in process, without starting the program. The capital X in 30X20 checks that the
  // separator may be in either case.
  ASSERT_TRUE(cli::ParseOptions({"-O", "o", "--keep-tree", "--base", "b", "--fit", "30X20", "b/a.bmp"}, options, error))
      << error;
  EXPECT_EQ(options.Choices.Extras.OutputPlace, olTree);
  EXPECT_EQ(options.Choices.Extras.OutputFolder, "o");
  EXPECT_EQ(options.Choices.Extras.TreeBase, "b");
  EXPECT_EQ(options.Choices.Extras.SizeRule, srFit);
  EXPECT_EQ(options.Choices.Extras.FitWidth, 30);
  EXPECT_EQ(options.Choices.Extras.FitHeight, 20);
  ASSERT_TRUE(cli::ParseOptions({"--subdir", "s", "--scale", "50%", "--shrink-only", "a.bmp"}, options, error));
  EXPECT_EQ(options.Choices.Extras.OutputPlace, olSubfolder);
  EXPECT_EQ(options.Choices.Extras.ScalePercent, 50);
  EXPECT_TRUE(options.Choices.Extras.ShrinkOnly);

  // A profile's places and rules, and explicit options over them.
  TExtras stored;
  stored.OutputPlace = olFolder;
  stored.OutputFolder = "stored";
  stored.SizeRule = srLongEdge;
  stored.LongEdge = 5;
  WriteExtras(dir.File("p.pfl"), stored);
  ASSERT_TRUE(cli::ParseOptions({"--profile", dir.File("p.pfl"), "a.bmp"}, options, error)) << error;
  // Compares the whole structure, so a field lost between writing and reading the profile fails
  // here too.
  EXPECT_TRUE(options.Choices.Extras == stored);
  ASSERT_TRUE(cli::ParseOptions({"--profile", dir.File("p.pfl"), "--beside", "--no-size-rule", "a.bmp"}, options, error));
  EXPECT_EQ(options.Choices.Extras.OutputPlace, olBesideSource);
  EXPECT_EQ(options.Choices.Extras.SizeRule, srNone);

  // Each row breaks one rule, among them a tree without an output folder, a base without a tree,
  // two places at once, two size rules at once, a zero side or percentage, and a value given to a
  // plain switch.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--keep-tree", "a.bmp"},
           {"-O", "o", "--base", "b", "a.bmp"},
           {"--subdir", "s", "-O", "o", "a.bmp"},
           {"--subdir", "", "a.bmp"},
           {"--fit", "30", "a.bmp"},
           {"--fit", "0x5", "a.bmp"},
           {"--fit", "3x3", "--scale", "50", "a.bmp"},
           {"--scale", "0%", "a.bmp"},
           {"--long-edge", "-1", "a.bmp"},
           {"--dry-run=1", "a.bmp"},
       }) {
    // The message reads args[1], so every row needs at least two entries.
    EXPECT_FALSE(cli::ParseOptions(args, options, error)) << args[0] << " " << args[1];
  }
}

// Settings that come from a profile are announced on stderr, in the locale's language, for a real
// run and a dry run alike.
TEST_F(FolderBatchTest, ProfileExtrasAreNamedBeforeTheRun) {
  Picture("a.bmp", 4, 4);
  TExtras stored;
  stored.OutputPlace = olSubfolder;
  stored.OutputSubfolder = "half";
  stored.SizeRule = srScale;
  stored.ScalePercent = 50;
  WriteExtras(dir.File("p.pfl"), stored);
  lang = "ru_RU.UTF-8";
  TResult r = Run({"--profile", "p.pfl", "-f", "png", "a.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kavlo-batch: Дополнительно: подпапка «half», масштаб 50 %\n"), std::string::npos) << r.err;
  // Half of the 4-pixel width, in the profile's subfolder, shows that the announced settings were
  // also applied.
  EXPECT_EQ(Load("half/a.png").Width(), 2);
  lang = "en_GB.UTF-8";
  r = Run({"--profile", "p.pfl", "-f", "png", "--dry-run", "a.bmp"});
  EXPECT_NE(r.err.find("kavlo-batch: More options: subfolder \u201chalf\u201d, scale 50 %\n"), std::string::npos) << r.err;

  // A profile without extras, or none at all, adds no line.
  WriteExtras(dir.File("plain.pfl"), TExtras{});
  // The second row sets a subfolder on the command line: only extras from a profile are announced,
  // not those the user has just typed.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--profile", "plain.pfl", "-f", "png", "a.bmp"}, {"-f", "png", "--subdir", "s", "a.bmp"}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Both languages are searched for, so the check holds whatever lang was set last.
    EXPECT_EQ(r.err.find("More options"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Дополнительно"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kavlo
