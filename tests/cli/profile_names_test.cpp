// SPDX-License-Identifier: GPL-3.0-or-later
// --profile by the name the window lists it under.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli/options.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace kavlo {
namespace {

// A copy run from a writable folder keeps its profiles beside itself: this test's folder.
TEST(ProfileNames, NamesFileAndDefault) {
  const std::string folder = ExtractFilePath(ExecutablePath());
  const std::string name = "names-test-" + std::to_string(getpid());
  test::WriteText(folder + name + ".pfl", "[Profile]\nFormat=2\n");
  test::TempDir dir;
  test::WriteText(dir.File("a.bmp"), "");
  struct TCase {
    std::string profile;
    bool parses;
    int32_t format;
  } cases[] = {
      {name, true, 2},                 // by its name
      {name + ".pfl", true, 2},        // by its file name
      {"Default", true, 1},            // the built-in choices
      {"no-such-profile", false, 0},
      {dir.File("missing.pfl"), false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.profile);
    cli::TBatchOptions options;
    std::string error;
    EXPECT_EQ(cli::ParseOptions({"--profile", c.profile, dir.File("a.bmp")}, options, error), c.parses) << error;
    if (c.parses) {
      EXPECT_EQ(options.Choices.FormatIndex, c.format);
    }
  }
  // A job of --worker names files only.
  cli::TBatchOptions job;
  job.ProfileByName = false;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--profile", name, dir.File("a.bmp")}, job, error));
  std::filesystem::remove(folder + name + ".pfl");
}

}  // namespace
}  // namespace kavlo
