// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/places.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/test_support.h"
#include "settings/settings.h"

namespace kavlo {
namespace {

using test::TempDir;

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlacesTest, ACopyInAWritableFolderKeepsEverythingBesideItself) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  const TPlaces places = PlacesFor(folder + "kavlo", "/home/u/.config/kavlo/");
  EXPECT_FALSE(places.Installed);
  EXPECT_EQ(places.ProgramFolder, folder);
  EXPECT_EQ(places.SettingsFile, folder + "kavlo.ini");
  EXPECT_EQ(places.ProfileFolders, std::vector<std::string>{folder});
  EXPECT_EQ(places.ProfileSaveFolder, folder);
}

TEST(PlacesTest, AnInstalledProgramUsesTheUserFolder) {
  // A folder that cannot be written (one that does not exist, as root may write anything), and
  // an installed tree that can be written (as /usr/bin is for root).
  TempDir tree;
  std::filesystem::create_directories(tree.Path() / "bin");
  std::filesystem::create_directories(tree.Path() / "share/applications");
  test::WriteBytes(tree.Path() / ("share/applications/" KAVLO_APP_ID ".desktop"), {});
  for (const std::string& folder : {std::string("/nonexistent-kavlo-folder/bin/"), tree.Path().string() + "/bin/"}) {
    const TPlaces places = PlacesFor(folder + "kavlo", "/home/u/.config/kavlo");
    EXPECT_TRUE(places.Installed) << folder;
    EXPECT_EQ(places.ProgramFolder, folder);
    EXPECT_EQ(places.SettingsFile, "/home/u/.config/kavlo/kavlo.ini");
    EXPECT_EQ(places.ProfileFolders, (std::vector<std::string>{folder, "/home/u/.config/kavlo/"}));
    EXPECT_EQ(places.ProfileSaveFolder, "/home/u/.config/kavlo/");
  }
  // Without the menu entry the same tree is a writable copy.
  std::filesystem::remove(tree.Path() / ("share/applications/" KAVLO_APP_ID ".desktop"));
  EXPECT_FALSE(PlacesFor(tree.Path().string() + "/bin/kavlo", "/home/u/.config/kavlo").Installed);
}

TEST(PlacesTest, UserFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string folder;
  } cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/kavlo/"},
      {"/x/cfg/", "/home/u", "/x/cfg/kavlo/"},
      {"relative/cfg", "/home/u", "/home/u/.config/kavlo/"},  // only an absolute one counts
      {"", "/home/u/", "/home/u/.config/kavlo/"},
      {std::nullopt, "/home/u", "/home/u/.config/kavlo/"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), c.folder) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
  // With no user folder at all an unwritable program folder is still where files are sought.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const TPlaces places = PlacesFor("/nonexistent-kavlo-folder/kavlo");
  EXPECT_FALSE(places.Installed);
  EXPECT_EQ(places.SettingsFile, "/nonexistent-kavlo-folder/kavlo.ini");
}

TEST(PlacesTest, ForceFolderMakesTheUserFolderWithItsParents) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/config/kavlo/";
  ASSERT_TRUE(ForceFolder(folder));
  ASSERT_TRUE(SaveIni(folder + "kavlo.ini", TSettings{}));
  EXPECT_EQ(std::filesystem::status(dir.Path() / "config").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(ForceFolder(folder));  // an existing folder is fine
  EXPECT_FALSE(ForceFolder(folder + "kavlo.ini/sub/"));
}

}  // namespace
}  // namespace kavlo
