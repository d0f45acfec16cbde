// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// A hand-kept file: foreign sections, comments, blank lines, odd spacing and CRLF endings.
const std::string kHandKept =
    "; kept by hand\r\n"
    "\r\n"
    "[Other]\r\n"
    "Key = other value\r\n"
    "[Options]\r\n"
    "  jpegquality =   90   \r\n"
    "; a comment inside\r\n"
    "LastDir=/home/u/\r\n"
    "\r\n"
    "[Tail]\r\n"
    "x=1\r\n";

// The section and key are asked for in another letter case than the file uses, so the write has to
// find the existing line and leave its spelling, indent and trailing blanks as they are. Only the
// digits change: "  jpegquality =   90   " becomes "  jpegquality =   75   ".
TEST(IniFileTest, WriteReplacesOnlyTheValueAndKeepsEveryOtherByte) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, kHandKept);
  TIniFile ini(path);
  ini.WriteInteger("OPTIONS", "JpegQuality", 75);
  std::string expected = kHandKept;
  expected.replace(expected.find("90"), 2, "75");
  EXPECT_EQ(ReadText(path), expected);

  // Writing the value it already has changes nothing at all.
  ini.WriteString("Options", "LastDir", "/home/u/");
  // The same expected text is compared again: had the line been rebuilt from its name and value, a
  // changed spelling or ending would show here.
  EXPECT_EQ(ReadText(path), expected);
}

TEST(IniFileTest, NewKeyGoesAfterTheLastEntryOfItsSection) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, kHandKept);
  TIniFile ini(path);
  ini.WriteInteger("Options", "CPUs", 2);
  std::string expected = kHandKept;
  // 18 is the 16 characters of LastDir=/home/u/ plus CR LF, so the new line lands right after that
  // entry and before the blank line that separates [Tail].
  expected.insert(expected.find("LastDir=/home/u/\r\n") + 18, "CPUs=2\r\n");
  EXPECT_EQ(ReadText(path), expected);
}

TEST(IniFileTest, NewSectionGoesAtTheEnd) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, kHandKept);
  TIniFile(path).WriteBool("Profile", "Flag", true);
  // The text already ends in CR LF, so the new header follows directly with no blank line, and
  // true is stored as 1.
  EXPECT_EQ(ReadText(path), kHandKept + "[Profile]\r\nFlag=1\r\n");
}

TEST(IniFileTest, ReadsNamesCaseInsensitivelyAndTrimsValues) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, kHandKept);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("options", "JPEGQUALITY", "d"), "90");
  // The default of 1 differs from the stored 90, so a lookup that failed could not pass unnoticed.
  EXPECT_EQ(ini.ReadInteger("Options", "JpegQuality", 1), 90);
  EXPECT_EQ(ini.ReadString("Other", "key", "d"), "other value");
  EXPECT_EQ(ini.ReadString("Options", "Key", "d"), "d");  // that key is in another section
  EXPECT_EQ(ini.ReadString("Options", "x", "d"), "d");
  EXPECT_EQ(ini.ReadString("Missing", "x", "d"), "d");
}

// Blanks around the value go first, then one pair of equal quotes at its two ends. That order lets
// blanks inside quotes survive, while a lone quote or a mismatched pair is kept as text. Later
// equals signs and backslashes have no special meaning.
TEST(IniFileTest, ValueRules) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"K=plain", "plain"},
      {"K \t=\t  spaced out  \t", "spaced out"},
      {"K=\"quoted\"", "quoted"},
      {"K='single'", "single"},
      {"K= \" inner blanks \" ", " inner blanks "},
      {"K=\"only one pair\"\"", "only one pair\""},
      {"K=\"unmatched'", "\"unmatched'"},
      {"K=\"", "\""},
      {"K=\"\"", ""},
      {"K=", ""},  // present but empty: not the default
      {"K=a=b", "a=b"},
      {"K=C:\\dir\\", "C:\\dir\\"},
      {"K=Привет", "Привет"},
  };
  TempDir dir;
  const std::string path = dir.File("v.ini");
  for (const Case& c : cases) {
    // The file is rewritten for each case, so exactly one key is present and the word "default"
    // can only come back if the line was not taken as that key.
    WriteText(path, std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(TIniFile(path).ReadString("S", "K", "default"), c.expected) << c.line;
  }
}

TEST(IniFileTest, LinesThatAreNotKeys) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path,
            "K=outside any section\n"
            "[S]\n"
            ";K=comment\n"
            "K\n"
            "[S2\n"
            "  [ Spaced ]  \n"
            "K=in spaced\n");
  TIniFile ini(path);
  // The K above the first header belongs to no section, the commented K is skipped, and a bare K
  // without an equals sign has no value, so the default is returned.
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  EXPECT_EQ(ini.ReadString("Spaced", "K", "d"), "in spaced");
  // A write adds the key instead of turning the comment or the bare name into it.
  ini.WriteString("S", "K", "v");
  // "[S2" has no closing bracket and so does not end section S. It counts as the last line of S,
  // which is why K=v comes after it and before the [ Spaced ] header.
  EXPECT_EQ(ReadText(path),
            "K=outside any section\n[S]\n;K=comment\nK\n[S2\nK=v\n  [ Spaced ]  \nK=in spaced\n");
}

TEST(IniFileTest, FirstSectionAndFirstKeyOfANameWin) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path, "[S]\nA=1\nA=2\n[T]\n[s]\nA=3\nB=4\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
  // The later [s] is the same name in another case, but its entries are not merged into the first
  // section, so B=4 stays out of reach.
  EXPECT_EQ(ini.ReadInteger("S", "B", 0), 0);
  ini.WriteInteger("S", "A", 9);
  ini.WriteInteger("S", "B", 8);
  // A=9 replaces the first A only, and B=8 is added at the end of the first section although the
  // second one already holds a B.
  EXPECT_EQ(ReadText(path), "[S]\nA=9\nA=2\nB=8\n[T]\n[s]\nA=3\nB=4\n");
}

TEST(IniFileTest, NewLinesFollowTheFile) {
  TempDir dir;
  const std::string lf = dir.File("lf.ini");
  WriteText(lf, "[S]\nA=1\n");
  TIniFile(lf).WriteString("S", "B", "2");
  TIniFile(lf).WriteString("T", "C", "3");
  EXPECT_EQ(ReadText(lf), "[S]\nA=1\nB=2\n[T]\nC=3\n");

  // A last line without an ending gets one before anything is added after it.
  const std::string open = dir.File("open.ini");
  WriteText(open, "[S]\r\nA=1");
  // The ending given to the open last line is the one used earlier in the file: CR LF here, a bare
  // LF in the next case.
  TIniFile(open).WriteString("S", "B", "2");
  EXPECT_EQ(ReadText(open), "[S]\r\nA=1\r\nB=2\r\n");
  WriteText(open, "[S]\nA=1");
  TIniFile(open).WriteString("T", "B", "2");
  EXPECT_EQ(ReadText(open), "[S]\nA=1\n[T]\nB=2\n");

  // A new file, or one with no line ending at all, gets CR LF.
  const std::string fresh = dir.File("fresh.ini");
  TIniFile(fresh).WriteString("S", "A", "1");
  EXPECT_EQ(ReadText(fresh), "[S]\r\nA=1\r\n");
  WriteText(fresh, "[S]");
  TIniFile(fresh).WriteString("S", "A", "1");
  EXPECT_EQ(ReadText(fresh), "[S]\r\nA=1\r\n");
}

TEST(IniFileTest, ByteOrderMarkIsKept) {
  TempDir dir;
  const std::string path = dir.File("bom.ini");
  WriteText(path, "\xEF\xBB\xBF[S]\r\nA=1\r\n");
  TIniFile ini(path);
  // The three mark bytes stand directly before the bracket. Taken as part of the line they would
  // hide the header, and this read would return 0.
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
  ini.WriteInteger("S", "A", 2);
  EXPECT_EQ(ReadText(path), "\xEF\xBB\xBF[S]\r\nA=2\r\n");
}

TEST(IniFileTest, LineBreaksInAValueCannotAddLines) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  TIniFile ini(path);
  ini.WriteString("S", "A", "x\r\n[S]\nB=1");
  // Each CR and each LF becomes one blank, so the CR LF after x gives two blanks and the single LF
  // before B gives one.
  EXPECT_EQ(ReadText(path), "[S]\r\nA=x  [S] B=1\r\n");
  EXPECT_EQ(ini.ReadString("S", "B", "none"), "none");
}

// Hexadecimal takes a 0x or $ prefix, carries no sign and stops at 0x7FFFFFFF: $80000000 is
// refused instead of wrapping to a negative number. The whole text must be a number, so trailing
// letters, inner blanks and fractions fail too.
TEST(IniFileTest, IntegerRules) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"80", true, 80},
      {"+7", true, 7},
      {"-1", true, -1},
      {"0x50", true, 80},
      {"0X50", true, 80},
      {"$50", true, 80},
      {"$ff", true, 255},
      {"0x7FFFFFFF", true, INT32_MAX},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$80000000", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"-$10", false, 0},
      {"0x5g", false, 0},
      {"yes", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.5", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    // 12345 is not the value of any case, so finding it afterwards proves that a failed conversion
    // leaves the output variable untouched.
    int32_t value = 12345;
    EXPECT_EQ(IniStrToInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
  }

  TempDir dir;
  const std::string path = dir.File("i.ini");
  WriteText(path, "[S]\nHex= 0x50 \nBad=yes\nTwo=2\nZero=0\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "Hex", 1), 80);
  EXPECT_EQ(ini.ReadInteger("S", "Bad", 7), 7);
  // A value that is not a number yields whatever default the caller gave, so the same key is read
  // with both defaults.
  EXPECT_FALSE(ini.ReadBool("S", "Bad", false));
  EXPECT_TRUE(ini.ReadBool("S", "Bad", true));
  EXPECT_TRUE(ini.ReadBool("S", "Two", false));
  EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
}

TEST(IniFileTest, FilesThatCannotBeReadGiveDefaults) {
  TempDir dir;
  EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadString("S", "A", "d"), "d");
  EXPECT_EQ(TIniFile(dir.File("none/x.ini")).ReadInteger("S", "A", 5), 5);
  EXPECT_EQ(TIniFile(dir.Path().string()).ReadString("S", "A", "d"), "d");  // a folder
  EXPECT_EQ(TIniFile("").ReadString("S", "A", "d"), "d");
  // Opening a FIFO for plain reading waits until some process opens it for writing. None does
  // here, so such an open would hang the test.
  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TIniFile(fifo).ReadString("S", "A", "d"), "d");  // must not block
}

TEST(IniFileTest, FailedWritesThrowAndLeaveTheFileAlone) {
  TempDir dir;
  const std::string missingFolder = dir.File("none/x.ini");
  try {
    TIniFile(missingFolder).WriteString("S", "A", "1");
    // FAIL returns from the test at once, so the checks further down do not run when the write is
    // wrongly accepted.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + missingFolder);
  }
  EXPECT_THROW(TIniFile(dir.Path().string()).WriteInteger("S", "A", 1), Exception);
  EXPECT_THROW(TIniFile("").WriteInteger("S", "A", 1), Exception);

  const std::string readOnly = dir.File("ro.ini");
  WriteText(readOnly, "[S]\nA=1\n");
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  EXPECT_THROW(TIniFile(readOnly).WriteInteger("S", "A", 2), Exception);
  EXPECT_EQ(ReadText(readOnly), "[S]\nA=1\n");

  // Names the file could not give back are refused rather than written.
  const std::string path = dir.File("names.ini");
  // Written out, A=B would read back as key A with value B=1, ;A would be a comment, and a line
  // break would split the section header.
  EXPECT_THROW(TIniFile(path).WriteString("S", "A=B", "1"), Exception);
  EXPECT_THROW(TIniFile(path).WriteString("S", ";A", "1"), Exception);
  EXPECT_THROW(TIniFile(path).WriteString("S\n", "A", "1"), Exception);
  EXPECT_THROW(TIniFile(path).WriteString("", "A", "1"), Exception);
  // The refusal has to come before the file is created, since not even an empty one may exist.
  EXPECT_FALSE(std::filesystem::exists(path));

  // No temporary file is left behind by any of these.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().extension(), ".ini") << entry.path();
}

TEST(IniFileTest, WriteKeepsTheFileMode) {
  TempDir dir;
  const std::string path = dir.File("m.ini");
  WriteText(path, "[S]\nA=1\n");
  ::chmod(path.c_str(), 0640);
  TIniFile(path).WriteInteger("S", "A", 2);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions to
  // compare with the 0640 set before the write.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace kavlo
