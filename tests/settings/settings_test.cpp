// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"

namespace kavlo {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Checks where the settings record gets its values: first from its own initial values, then from
// an ini file that overrides only what it can parse. Saving is verified by the exact bytes of the
// file, reading by comparing fields. ReadIni changes the record it is given, so whatever the
// record held before is the fallback; the tests therefore choose starting values that make a kept
// field distinguishable from a read one.
TEST(SettingsTest, BuiltInValues) {
  TSettings s;
  EXPECT_EQ(s.LastDir, "/");
  EXPECT_EQ(s.JpegQuality, 100);
  EXPECT_EQ(s.MainWindowState, 0);
  EXPECT_EQ(s.CPUs, 1);
  EXPECT_FALSE(s.IgnoreErrors);
}

TEST(SettingsTest, FileNameBesideTheExecutable) {
  struct Case {
    const char* exe;
    const char* ini;
  } cases[] = {
      {"/opt/k/kavlo", "/opt/k/kavlo.ini"},
      {"/opt/k.v/kavlo", "/opt/k.v/kavlo.ini"},
      {"/x/conv.exe", "/x/conv.ini"},
      {"/x/a.b.c", "/x/a.b.ini"},
      {"/x/kavlo.ini", "/x/kavlo.ini"},
  };
  // Only the last dot of the last path component starts an extension: "/x/a.b.c" becomes
  // "/x/a.b.ini", while the dot in the folder "k.v" is left alone.
  for (const Case& c : cases) EXPECT_EQ(SettingsFileNameFor(c.exe), c.ini) << c.exe;

  // This test program is the executable here.
  const std::string own = SettingsFileName();
  EXPECT_EQ(own.front(), '/');
  EXPECT_TRUE(own.ends_with("/tests_settings.ini")) << own;
}

TEST(SettingsTest, FreshFileReadsAsTheBuiltInValues) {
  TempDir dir;
  const std::string path = dir.File("kavlo.ini");
  ASSERT_TRUE(SaveIni(path, TSettings{}));
  // This is the order in which missing keys are written; the boolean is stored as 0 or 1.
  EXPECT_EQ(ReadText(path),
            "[Options]\r\n"
            "MainWindowState=0\r\n"
            "LastDir=/\r\n"
            "JpegQuality=100\r\n"
            "IgnoreErrors=0\r\n"
            "CPUs=1\r\n");
}

TEST(SettingsTest, RoundTripKeepsOtherSections) {
  TempDir dir;
  const std::string path = dir.File("kavlo.ini");
  WriteText(path, "[Window]\r\nLeft=10\r\n\r\n[Options]\r\nCPUs=3\r\nExtra=keep\r\n");
  TSettings saved;
  saved.LastDir = "/home/пользователь/фото/";
  saved.JpegQuality = 70;
  saved.MainWindowState = 2;
  saved.CPUs = 0;
  saved.IgnoreErrors = true;
  ASSERT_TRUE(SaveIni(path, saved));
  // CPUs is replaced in its old place, Extra survives, and the four missing keys are appended to
  // the section. The path is stored as plain UTF-8, without escapes.
  EXPECT_EQ(ReadText(path),
            "[Window]\r\nLeft=10\r\n\r\n[Options]\r\nCPUs=0\r\nExtra=keep\r\n"
            "MainWindowState=2\r\nLastDir=/home/пользователь/фото/\r\nJpegQuality=70\r\n"
            "IgnoreErrors=1\r\n");
  // All five built-in values differ from the saved ones, so each match below must come from the
  // file.
  TSettings read;
  ReadIni(path, read);
  EXPECT_EQ(read.LastDir, saved.LastDir);
  EXPECT_EQ(read.JpegQuality, 70);
  EXPECT_EQ(read.MainWindowState, 2);
  EXPECT_EQ(read.CPUs, 0);
  EXPECT_TRUE(read.IgnoreErrors);
}

TEST(SettingsTest, ReadRules) {
  struct Case {
    const char* body;  // lines of section "Options"
    TSettings expected;
  };
  TSettings start;  // what ReadIni starts from: not the built-in values
  start.LastDir = "/start/";
  start.JpegQuality = 55;
  start.MainWindowState = 2;
  start.CPUs = 4;
  start.IgnoreErrors = true;
  // Copies start and applies one change, so a table row states only how the result departs from
  // the starting values.
  auto with = [&](auto change) {
    TSettings s = start;
    change(s);
    return s;
  };
  Case cases[] = {
      {"", start},
      {"JpegQuality=0x50\n", with([](TSettings& s) { s.JpegQuality = 80; })},
      {"JpegQuality=$50\n", with([](TSettings& s) { s.JpegQuality = 80; })},
      {"JpegQuality=eighty\n", start},
      {"IgnoreErrors=yes\n", start},  // not a number: the value held so far stays
      {"IgnoreErrors=0\n", with([](TSettings& s) { s.IgnoreErrors = false; })},
      {"IgnoreErrors=2\n", start},
      {"CPUs=-3\nMainWindowState=7\n", with([](TSettings& s) { s.CPUs = -3; s.MainWindowState = 7; })},
      {"lastdir=\n", with([](TSettings& s) { s.LastDir = ""; })},
      {"LastDir= \"/with quotes/\" \n", with([](TSettings& s) { s.LastDir = "/with quotes/"; })},
  };
  TempDir dir;
  const std::string path = dir.File("kavlo.ini");
  for (const Case& c : cases) {
    // The JpegQuality=1 in another section is a decoy that must not be picked up, and the
    // lower-case "[options]" shows that section names ignore case.
    WriteText(path, std::string("[Other]\nJpegQuality=1\n[options]\n") + c.body);
    // A new copy for each case, since a field changed by one body would otherwise carry over into
    // the next.
    TSettings s = start;
    ReadIni(path, s);
    EXPECT_EQ(s.LastDir, c.expected.LastDir) << c.body;
    EXPECT_EQ(s.JpegQuality, c.expected.JpegQuality) << c.body;
    EXPECT_EQ(s.MainWindowState, c.expected.MainWindowState) << c.body;
    EXPECT_EQ(s.CPUs, c.expected.CPUs) << c.body;
    EXPECT_EQ(s.IgnoreErrors, c.expected.IgnoreErrors) << c.body;
  }

  // From the built-in values: "yes" reads as false, "2" as true.
  WriteText(path, "[Options]\nIgnoreErrors=yes\n");
  TSettings fresh;
  ReadIni(path, fresh);
  EXPECT_FALSE(fresh.IgnoreErrors);
  WriteText(path, "[Options]\nIgnoreErrors=2\n");
  // fresh still holds false, so true can only come from the 2. The table row with the same text
  // cannot show this, because start already holds true.
  ReadIni(path, fresh);
  EXPECT_TRUE(fresh.IgnoreErrors);

  // A missing file leaves everything as it was.
  TSettings untouched = start;
  // No error is reported for a missing file, so a caller gets its starting values back without
  // notice.
  ReadIni(dir.File("none.ini"), untouched);
  EXPECT_EQ(untouched.LastDir, "/start/");
  EXPECT_EQ(untouched.CPUs, 4);
}

TEST(SettingsTest, FailedSaveGivesFalse) {
  TempDir dir;
  // A missing parent folder and a path that is itself a folder both give false, where SaveProfile
  // throws; the last check shows that no temporary file stays behind.
  EXPECT_FALSE(SaveIni(dir.File("none/kavlo.ini"), TSettings{}));
  EXPECT_FALSE(SaveIni(dir.Path().string(), TSettings{}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace kavlo
