// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/profiles.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Defaults that differ from the record's own initial values, so a field that ignored them shows.
TProfile Defaults() {
  TProfile d;
  d.Format = 2;
  d.JPGQuality = 3;
  d.Operation = 4;
  d.Smooth = 1;
  d.Width = "640";
  d.Height = "480";
  return d;
}

TEST(ProfilesTest, ExampleProfileIsWrittenByteForByte) {
  TempDir dir;
  const std::string path = dir.File("web.pfl");
  TProfile p;
  p.Format = 1;
  p.JPGQuality = 2;
  p.Operation = 1;
  p.Smooth = 1;
  p.Width = "800";
  SaveProfile(path, p);
  // A new file gets CR LF line ends and a line for each field, even for the empty Height.
  EXPECT_EQ(ReadText(path),
            "[Profile]\r\nFormat=1\r\nJPGQuality=2\r\nOperation=1\r\nSmooth=1\r\nWidth=800\r\nHeight=\r\n");
  TProfile back;
  // The fallback record has Height "480", so equality with p also proves that the empty Height was
  // read from the file.
  LoadProfile(path, back, Defaults());
  EXPECT_EQ(back, p);
}

TEST(ProfilesTest, MissingKeysAndNonNumbersTakeTheDefaultsFields) {
  TempDir dir;
  const std::string path = dir.File("p.pfl");
  WriteText(path, "[Profile]\nFormat=3\nOperation=many\nWidth=1024\n");
  TProfile p;
  // The fallback works field by field: Format=3 replaces 2, the unparsable Operation gives 4, and
  // the absent JPGQuality gives 3.
  LoadProfile(path, p, Defaults());
  TProfile expected = Defaults();
  expected.Format = 3;
  expected.Width = "1024";
  EXPECT_EQ(p, expected);

  // A present but empty text is the empty text, not the default.
  WriteText(path, "[Profile]\nWidth=\nHeight=\n");
  // p still holds "1024" and "480" from the first load, so both texts must be actively overwritten
  // with the empty one.
  LoadProfile(path, p, Defaults());
  EXPECT_EQ(p.Width, "");
  EXPECT_EQ(p.Height, "");
}

// Loading does no range check, so code that uses these numbers as indices has to bound them
// itself. The lower-case section name matches too, and both hex forms are accepted: $A is 10 and
// 0x10 is 16.
TEST(ProfilesTest, OutOfRangeIndicesAreReadAsTheyAre) {
  TempDir dir;
  const std::string path = dir.File("p.pfl");
  WriteText(path, "[profile]\nFormat=7\nJPGQuality=-1\nOperation=$A\nSmooth=0x10\nWidth=abc\nHeight=-5\n");
  TProfile p;
  LoadProfile(path, p, Defaults());
  EXPECT_EQ(p.Format, 7);
  EXPECT_EQ(p.JPGQuality, -1);
  EXPECT_EQ(p.Operation, 10);
  EXPECT_EQ(p.Smooth, 16);
  EXPECT_EQ(p.Width, "abc");
  EXPECT_EQ(p.Height, "-5");
}

TEST(ProfilesTest, MissingOrUnreadableFileGivesTheDefaults) {
  TempDir dir;
  TProfile p;
  // Old content of the target must not survive, even when there is no file to read.
  p.Width = "junk";
  LoadProfile(dir.File("none.pfl"), p, Defaults());
  EXPECT_EQ(p, Defaults());
  std::filesystem::create_directory(dir.File("d.pfl"));
  // A folder cannot be read as a profile. The fallback differs from the previous call's, so a
  // record left untouched would be noticed.
  LoadProfile(dir.File("d.pfl"), p, TProfile{});
  EXPECT_EQ(p, TProfile{});

  // The record loaded into may be the defaults themselves.
  TProfile self = Defaults();
  WriteText(dir.File("s.pfl"), "[Profile]\nSmooth=2\n");
  // Target and defaults are one object here, so resetting the target before the defaults are
  // consulted would lose Format 2 and the rest.
  LoadProfile(dir.File("s.pfl"), self, self);
  TProfile expected = Defaults();
  expected.Smooth = 2;
  EXPECT_EQ(self, expected);
}

TEST(ProfilesTest, SavingOverAFileKeepsItsOtherSections) {
  TempDir dir;
  const std::string path = dir.File("p.pfl");
  WriteText(path, "[Notes]\nText=keep me\n[Profile]\nHeight=1\nFormat=0\nComment=mine\n");
  TProfile p = Defaults();
  SaveProfile(path, p);
  // Keys already present are changed where they stand, the unknown Comment stays, and the missing
  // keys follow at the end of the section in writing order. The file's own LF line ends are kept.
  EXPECT_EQ(ReadText(path),
            "[Notes]\nText=keep me\n[Profile]\nHeight=480\nFormat=2\nComment=mine\n"
            "JPGQuality=3\nOperation=4\nSmooth=1\nWidth=640\n");
}

TEST(ProfilesTest, FailedSaveThrowsUnableToWrite) {
  TempDir dir;
  for (const std::string& path : {dir.File("none/p.pfl"), dir.File("folder.pfl")}) {
    // Runs on both passes; create_directory on an existing folder returns false and does not
    // throw.
    std::filesystem::create_directory(dir.File("folder.pfl"));
    try {
      SaveProfile(path, TProfile{});
      // ADD_FAILURE is not fatal, so the second path is still tried.
      ADD_FAILURE() << "no exception for " << path;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
  }
}

TEST(ProfilesTest, ListTakesEveryPflEntryInDirectoryOrder) {
  TempDir dir;
  // The ending is matched without regard to case and needs its dot: "fpfl" and "pfl" fail, while
  // hidden names and a bare ".pfl" pass.
  for (const char* name : {"a.pfl", "b.PFL", ".x.pfl", "c.txt", "e.pfl.bak", "pfl", "fpfl", ".pfl", "z z.Pfl"})
    WriteText(dir.File(name), "[Profile]\n");
  // A folder with the right ending is listed as well, but subfolders are not searched, so
  // inner.pfl must not appear.
  std::filesystem::create_directory(dir.File("d.pfl"));
  std::filesystem::create_directory(dir.File("sub"));
  WriteText(dir.File("sub/inner.pfl"), "");

  std::vector<std::string> expected;
  // The order readdir gives depends on the file system, so the expected list is collected from the
  // same folder; a sorted result could fail here.
  DIR* d = ::opendir(dir.Path().c_str());
  ASSERT_NE(d, nullptr);
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "a.pfl" || name == "b.PFL" || name == ".x.pfl" || name == ".pfl" || name == "z z.Pfl" ||
        name == "d.pfl")
      expected.push_back(name);
  }
  ::closedir(d);
  // Five files and the folder d.pfl; this guards against comparing two lists that are both too
  // short.
  ASSERT_EQ(expected.size(), 6u);

  EXPECT_EQ(ListProfileFiles(dir.Path().string()), expected);
  EXPECT_EQ(ListProfileFiles(dir.Path().string() + "/"), expected);
  // A missing folder and a path that is a plain file both give an empty list, not an exception.
  EXPECT_TRUE(ListProfileFiles(dir.File("sub/empty")).empty());
  EXPECT_TRUE(ListProfileFiles(dir.File("c.txt")).empty());
}

}  // namespace
}  // namespace kavlo
