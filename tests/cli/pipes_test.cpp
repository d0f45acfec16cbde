// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch with "-": a picture through a pipe is the very picture a file gives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

const std::string kBatch = std::string(KAVLO_BINARY_DIR) + "/kavlo-batch";

class PipeTest : public ::testing::Test {
 protected:
  // Runs a shell line in the scratch folder; its exit status.
  int Shell(const std::string& line) {
    const int status = std::system(("cd " + test::Quote(dir.Path().string()) + " && " + line).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  std::string Read(const std::string& name) { return test::ReadText(dir.File(name)); }
  test::TempDir dir;
  const std::string batch = test::Quote(kBatch);
};

TEST_F(PipeTest, StandardInAndOutGiveTheBytesOfTheFilePath) {
  TPNGImage::WritePNG(test::MakePattern(37, 21), dir.File("a.png"));
  struct TCase {
    const char* format;
    const char* extension;
  } cases[] = {{"jpg", ".jpg"}, {"webp", ".webp"}, {"png", ".png"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string f = std::string(" -f ") + c.format + " -p '' ";
    ASSERT_EQ(Shell(batch + f + "-O ref a.png"), 0);
    const std::string reference = Read(std::string("ref/a") + c.extension);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(Shell("cat a.png | " + batch + f + "- > piped 2> err"), 0) << Read("err");
    EXPECT_EQ(Read("piped"), reference);
    EXPECT_EQ(Read("err"), "");
    EXPECT_EQ(Shell(batch + f + "-O - a.png > named"), 0);
    EXPECT_EQ(Read("named"), reference);
  }
  // Nothing but the picture is written beside the source, and the private folder is gone.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("na.jpg")));
}

TEST_F(PipeTest, ReportNamesTheDashAndFailuresExitOne) {
  TPNGImage::WritePNG(test::MakePattern(8, 8), dir.File("a.png"));
  EXPECT_EQ(Shell("cat a.png | " + batch + " -f jpg --report r.json - > out"), 0);
  EXPECT_NE(Read("r.json").find("{\"source\":\"-\",\"output\":\"-\",\"outcome\":\"converted\""), std::string::npos)
      << Read("r.json");
  // Not a picture: nothing on standard output, one line saying so, exit 1.
  EXPECT_EQ(Shell("echo hello | " + batch + " -f jpg --report r.json - > out 2> err"), 1);
  EXPECT_EQ(Read("out"), "");
  EXPECT_NE(Read("err").find("kavlo-batch: -: "), std::string::npos) << Read("err");
  EXPECT_NE(Read("r.json").find("\"code\":\"failed-load\""), std::string::npos);
  // A reader that goes away early fails the run instead of killing it silently.
  TPNGImage::WritePNG(test::MakePattern(900, 900), dir.File("big.png"));
  Shell("{ " + batch + " -f bmp -O - big.png 2> err; echo $? > rc; } | head -c 10 > /dev/null");
  EXPECT_EQ(Read("rc"), "1\n");
  EXPECT_NE(Read("err").find("standard output"), std::string::npos) << Read("err");
}

TEST_F(PipeTest, UsageErrors) {
  TPNGImage::WritePNG(test::MakePattern(4, 4), dir.File("a.png"));
  TPNGImage::WritePNG(test::MakePattern(4, 4), dir.File("b.png"));
  for (const char* args : {"- a.png", "-O - a.png b.png", "-O out -", "--subdir s -O - a.png", "-r -",
                           "--files-from list -", "--dry-run -O - a.png", "--worker -"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Shell(batch + " -f jpg " + args + " < /dev/null > out 2> err"), 2);
    EXPECT_EQ(Read("out"), "");
  }
}

}  // namespace
}  // namespace kavlo
