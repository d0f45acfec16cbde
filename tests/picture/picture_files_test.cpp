// SPDX-License-Identifier: GPL-3.0-or-later
// LoadPictureFile / SavePictureFile: the choice by extension, the name rules at save time and
// what the caller sees on failure. Only bitmap files are read and written here.
#include "picture/picture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "picture/bitmap_files.h"
#include "platform/message.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Saves and loads small pictures through real files in a temporary folder, then compares pixels,
// file names, raw bytes and the messages shown. The fixture catches messages through a
// process-wide hook, and tests choose name rules by writing to shared save settings. Both outlive
// a single test, so the teardown has to reset them before the next one starts. Pictures are built
// in memory and written either through the function under test or directly by the bitmap writer,
// when the input must not depend on the save rules.
TBitmap Picture3x2() {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(3, 2);
  const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  // Fills row by row: i = 4 lands at x = 1, y = 1 and gets black.
  for (int i = 0; i < 6; ++i) bmp.SetPixelBGRA(i % 3, i / 3, colours[i]);
  return bmp;
}

// The pixel format counts as well as the colours, so a picture that came back in another depth is
// not the same. Sizes are compared first, which keeps the pixel loop inside both bitmaps.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.PixelBGRA(x, y) != b.PixelBGRA(x, y)) return false;
  return true;
}

// Lists files in subfolders too, relative to dir. Sorting is needed because directory iteration
// has no defined order.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records what the ShowMessage hook receives and puts the settings back afterwards.
class PictureFilesTest : public ::testing::Test {
 protected:
  // The hook holds a pointer to this fixture and may run on several threads at once, hence the
  // lock around the list.
  void SetUp() override {
    SetShowMessageHook([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(text);
    });
  }
  // The hook goes first, since it would otherwise point to a destroyed fixture.
  void TearDown() override {
    SetShowMessageHook(nullptr);
    SaveSettings().Transliterate = false;
    SaveSettings().SpaceRule = 0;
  }
  // Returns a copy made under the lock, so callers can compare it while other threads still add
  // messages.
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  TempDir dir_;

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST_F(PictureFilesTest, BitmapExtensionIsFoundWhateverItsCase) {
  const TBitmap picture = Picture3x2();
  for (const char* name : {"a.bmp", "b.BMP", "c.Bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.File(name);
    ASSERT_TRUE(SavePictureFile(path, picture));
    TBitmap back;
    ASSERT_TRUE(LoadPictureFile(path, back));
    EXPECT_TRUE(SamePixels(back, picture));
  }
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"a.bmp", "b.BMP", "c.Bmp"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PictureFilesTest, UnknownOrMissingExtensionFailsBothWays) {
  const TBitmap picture = Picture3x2();
  // Real bitmap bytes under names that do not say so.
  SaveBitmapFile(dir_.File("source.bmp"), picture);
  const auto bytes = ReadBytes(dir_.File("source.bmp"));
  // Only what follows the last dot of the file name counts: pic.bmp.txt is not a bitmap, and in
  // dir.bmp/inside the dot belongs to the folder.
  for (const char* name : {"noext", "pic.pcx", "pic.bmp.txt", "pic.", "dir.bmp/inside"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir_.Path() / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
    TBitmap bmp = Picture3x2();
    // A marker colour that the file does not hold at this spot (it has 0xFF0000), so a load that
    // replaced the bitmap would be noticed.
    bmp.SetPixelBGRA(0, 0, 0x123456);
    EXPECT_FALSE(LoadPictureFile(path.string(), bmp));
    EXPECT_EQ(bmp.PixelBGRA(0, 0), 0x123456u);
    // Removed first, so that the check after the failed save proves no file was created.
    fs::remove(path);
    EXPECT_FALSE(SavePictureFile(path.string(), picture));
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PictureFilesTest, MissingFileGivesFalseSilentlyAndLeavesTheBitmap) {
  TBitmap bmp = Picture3x2();
  bmp.SetPixelFormat(pf16bit);
  EXPECT_FALSE(LoadPictureFile(dir_.File("absent.bmp"), bmp));
  EXPECT_FALSE(LoadPictureFile(dir_.File("absent.jpg"), bmp));
  EXPECT_FALSE(LoadPictureFile("", bmp));
  EXPECT_EQ(bmp.PixelFormat(), pf16bit);
  // Going to 16 bits can round colours, so the expected picture takes the same conversion instead
  // of being compared with the 24-bit one.
  TBitmap original = Picture3x2();
  original.SetPixelFormat(pf16bit);
  EXPECT_TRUE(SamePixels(bmp, original));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PictureFilesTest, JpegLongExtensionIsNotWritten) {
  EXPECT_FALSE(SavePictureFile(dir_.File("photo.jpeg"), Picture3x2()));
  EXPECT_FALSE(SavePictureFile(dir_.File("photo.JPEG"), Picture3x2()));
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

TEST_F(PictureFilesTest, RejectedBitmapFileShowsTheReadersTextAndGivesFalse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // text.bmp has 9 bytes, fewer than the 14 of a bitmap file header, yet expects the validity
  // message: the opening letters must be judged before a short read is reported. short.bmp passes
  // that check and then runs out.
  const std::vector<Case> cases = {
      {"text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}, "Bitmap image is not valid"},
      {"short.bmp", {'B', 'M', 0, 0}, "Stream read error"},
      {"empty.bmp", {}, "Stream read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_.Path() / c.name, c.bytes);
    TBitmap bmp = Picture3x2();
    // Messages pile up over the cases, so each one is measured against the count before it.
    const size_t before = Messages().size();
    EXPECT_FALSE(LoadPictureFile(dir_.File(c.name), bmp));
    ASSERT_EQ(Messages().size(), before + 1);
    EXPECT_EQ(Messages().back(), c.message);
    EXPECT_TRUE(SamePixels(bmp, Picture3x2()));
    // Asked to keep quiet: the same text, given back instead of shown.
    std::string rejection;
    EXPECT_FALSE(LoadPictureFile(dir_.File(c.name), bmp, rejection));
    EXPECT_EQ(Messages().size(), before + 1);
    EXPECT_EQ(rejection, c.message);
  }
}

// Each thread has its own bitmap and shares only the file and the hook. All four texts are equal,
// so the order of arrival does not matter.
TEST_F(PictureFilesTest, ShowMessageHookIsCalledFromWorkerThreadsToo) {
  WriteBytes(dir_.Path() / "bad.bmp", {'X', 'X', 'X'});
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      TBitmap bmp;
      EXPECT_FALSE(LoadPictureFile(dir_.File("bad.bmp"), bmp));
    });
  // Every thread must finish before the messages are counted.
  for (auto& t : threads) t.join();
  EXPECT_EQ(Messages(), std::vector<std::string>(4, "Bitmap image is not valid"));
}

TEST_F(PictureFilesTest, SpaceRuleOneRemovesBlanksFromTheWrittenName) {
  SaveSettings().SpaceRule = 1;
  const std::string asked = dir_.File("my photo.bmp");
  const std::string keep = asked;
  ASSERT_TRUE(SavePictureFile(asked, Picture3x2()));
  EXPECT_EQ(asked, keep);
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"myphoto.bmp"}));
  TBitmap back;
  ASSERT_TRUE(LoadPictureFile(dir_.File("myphoto.bmp"), back));
  EXPECT_TRUE(SamePixels(back, Picture3x2()));
}

// The space in the folder name must survive while those in the file name become underscores. The
// capital .BMP still selects the bitmap writer and is written as given.
TEST_F(PictureFilesTest, TransliterationThenUnderscoresOnTheNameButNotTheFolder) {
  SaveSettings().Transliterate = true;
  SaveSettings().SpaceRule = 2;
  fs::create_directories(dir_.Path() / "my folder");
  ASSERT_TRUE(SavePictureFile(dir_.File("my folder/Моё фото 1.BMP"), Picture3x2()));
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"my folder/Moe_foto_1.BMP"}));
}

TEST_F(PictureFilesTest, OtherSpaceRulesLeaveBlanks) {
  // Only 1 and 2 select a rule; 0 and values outside that range all act as none.
  for (int rule : {0, 3, -1}) {
    SCOPED_TRACE(rule);
    SaveSettings().SpaceRule = rule;
    ASSERT_TRUE(SavePictureFile(dir_.File("a b.bmp"), Picture3x2()));
    EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"a b.bmp"}));
    // Without this the next round would find the old file and pass even if nothing was written.
    fs::remove(dir_.File("a b.bmp"));
  }
}

// Uses what a writer could be tempted to normalise in place: a palette of 2 entries where 8 bits
// allow 256, and the OS/2 mark.
TEST_F(PictureFilesTest, SaveLeavesTheCallersBitmapAlone) {
  TBitmap pic;
  pic.SetPixelFormat(pf8bit);
  pic.SetPalette({TRGBQuad{1, 2, 3, 0}, TRGBQuad{9, 8, 7, 0}});
  pic.SetSize(5, 3);
  pic.ScanLine(1)[2] = 1;
  pic.SetOS2Format(true);
  ASSERT_TRUE(SavePictureFile(dir_.File("keep.bmp"), pic));
  EXPECT_EQ(pic.PixelFormat(), pf8bit);
  EXPECT_EQ(pic.Palette().size(), 2u);
  EXPECT_EQ(pic.ScanLine(1)[2], 1);
  EXPECT_TRUE(pic.OS2Format());
}

TEST_F(PictureFilesTest, ReadOnlyTargetGivesFalseAndStaysAsItWas) {
  const std::string path = dir_.File("locked.bmp");
  WriteBytes(path, {'o', 'l', 'd'});
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(SavePictureFile(path, Picture3x2()));
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Also shows that a failed save leaves no partial or temporary file beside the target.
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"locked.bmp"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PictureFilesTest, LoadedBitmapFileKeepsItsOwnFormat) {
  TBitmap pic;
  pic.SetPixelFormat(pf4bit);
  pic.SetSize(7, 2);
  pic.ScanLine(0)[0] = 0xA5;
  SaveBitmapFile(dir_.File("four.bmp"), pic);
  TBitmap back;
  // Starts in a different format, so the 4 bits found afterwards can only come from the file.
  back.SetPixelFormat(pf32bit);
  ASSERT_TRUE(LoadPictureFile(dir_.File("four.bmp"), back));
  EXPECT_EQ(back.PixelFormat(), pf4bit);
  EXPECT_TRUE(SamePixels(back, pic));
}

TEST_F(PictureFilesTest, AnotherKindOfFileClearsTheOs2Mark) {
  // An OS/2 bitmap file read into the bitmap marks it; a Targa picture read into the same
  // bitmap afterwards must not be written back in the OS/2 form.
  TBitmap os2;
  os2.SetPixelFormat(pf24bit);
  os2.SetSize(2, 2);
  os2.SetOS2Format(true);
  SaveBitmapFile(dir_.File("os2.bmp"), os2);
  TBitmap bmp;
  ASSERT_TRUE(LoadPictureFile(dir_.File("os2.bmp"), bmp));
  ASSERT_TRUE(bmp.OS2Format());
  // The skips end the test early where Targa files cannot be written or read, since the mark can
  // only be checked after a successful load of another kind.
  try {
    if (!SavePictureFile(dir_.File("other.tga"), Picture3x2())) GTEST_SKIP() << "no Targa writer";
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no Targa writer yet: " << e.what();
  }
  if (!LoadPictureFile(dir_.File("other.tga"), bmp)) GTEST_SKIP() << "no Targa reader yet";
  EXPECT_FALSE(bmp.OS2Format());
  ASSERT_TRUE(SavePictureFile(dir_.File("again.bmp"), bmp));
  // Byte 14 follows the file header and starts the size of the next header: 40 for the Windows
  // form, 12 for the OS/2 one.
  EXPECT_EQ(ReadBytes(dir_.File("again.bmp")).at(14), 40);
}

}  // namespace
}  // namespace kavlo
