// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "convert/extras.h"
#include "convert/output_names.h"
#include "platform/ini_file.h"
#include "settings/profiles.h"

namespace kavlo {
namespace {

// The stored indices: settings files and profiles written by any version keep their meaning.
TEST(ChoicesTest, ListsKeepTheirIndices) {
  // Stops the test here if the list is short, before the entries looked up below are dereferenced.
  ASSERT_GE(Formats().size(), 4u);
  // An entry's place in the list must equal its own Format value, because the stored number is
  // used as the position.
  for (size_t i = 0; i < Formats().size(); ++i) EXPECT_EQ(Formats()[i].Format, static_cast<int32_t>(i));
  EXPECT_EQ(FormatEntry(fmtBmp)->Extension, ".bmp");
  EXPECT_EQ(FormatEntry(fmtJpg)->Extension, ".jpg");
  EXPECT_EQ(FormatEntry(fmtPng)->Extension, ".png");
  EXPECT_EQ(FormatEntry(fmtTga)->Extension, ".tga");
  // An index just outside either end gives a null pointer, not a neighbouring entry.
  EXPECT_EQ(FormatEntry(-1), nullptr);
  EXPECT_EQ(FormatEntry(static_cast<int32_t>(Formats().size())), nullptr);
  EXPECT_TRUE(FormatEntry(fmtJpg)->UsesQuality);
  EXPECT_FALSE(FormatEntry(fmtPng)->UsesQuality);
  // The formats added later keep the places they were first given, WebP and AVIF with the
  // quality, TIFF lossless.
  ASSERT_GE(Formats().size(), 7u);
  // Plain numbers are used on purpose: they are what settings files hold, so moving an entry fails
  // here.
  EXPECT_EQ(FormatEntry(4)->Extension, ".webp");
  EXPECT_EQ(FormatEntry(5)->Extension, ".tif");
  EXPECT_EQ(FormatEntry(6)->Extension, ".avif");
  EXPECT_EQ(FormatEntry(5)->Caption, "TIFF files (*.tif;*.tiff)");
  EXPECT_TRUE(FormatEntry(4)->UsesQuality);
  EXPECT_FALSE(FormatEntry(5)->UsesQuality);
  EXPECT_TRUE(FormatEntry(6)->UsesQuality);
  // GIF became writable after JPEG XL: it comes after it, whatever the reading table's order.
  ASSERT_GE(Formats().size(), 9u);
  EXPECT_EQ(FormatEntry(7)->Extension, ".jxl");
  EXPECT_EQ(FormatEntry(8)->Extension, ".gif");
  EXPECT_EQ(FormatEntry(8)->Caption, "GIF files (*.gif)");
  // The exact count guards the indexing below and makes any added or removed operation show up.
  ASSERT_EQ(Operations().size(), 10u);
  EXPECT_STREQ(Operations()[opResize].Caption, "Resize ???x???");
  EXPECT_STREQ(Operations()[opTo24Bit].Caption, "bits ??? to 24 bits");
  ASSERT_EQ(Smoothings().size(), 3u);
  EXPECT_STREQ(Smoothings()[smSuper].Caption, "Супер (медленно)");
}

// Each finder takes either a name in any letter case or a decimal index as text. Unknown names,
// file extensions that are not names ("tif" against "TIFF"), negative numbers, empty text and
// numbers past the end give no value.
TEST(ChoicesTest, NamesAndIndicesFindEntries) {
  struct Case {
    std::optional<int32_t> (*find)(const std::string&);
    const char* text;
    std::optional<int32_t> expected;
  } cases[] = {
      {FindFormat, "png", fmtPng},        {FindFormat, "TGA", fmtTga},       {FindFormat, "2", fmtPng},
      {FindFormat, "webp", 4},            {FindFormat, "TIFF", 5},           {FindFormat, "avif", 6},
      {FindFormat, "tif", std::nullopt},  {FindFormat, "gif", 8},
      {FindFormat, "jpeg", std::nullopt}, {FindFormat, "-1", std::nullopt},  {FindFormat, "", std::nullopt},
      {FindOperation, "rotate", opRotate}, {FindOperation, "9", opTo24Bit}, {FindOperation, "10", std::nullopt},
      {FindOperation, "copyx", std::nullopt}, {FindSmoothing, "Super", smSuper}, {FindSmoothing, "3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.find(c.text), c.expected) << c.text;
  // The first index past the end is computed from the list, so this still holds when a format is
  // added.
  EXPECT_EQ(FindFormat(std::to_string(Formats().size())), std::nullopt);
}

TEST(ChoicesTest, QualityListAndCap) {
  EXPECT_EQ(QualityForIndex(0), 100);
  EXPECT_EQ(QualityForIndex(kQualityListCount - 1), 10);
  // Only qualities that are in the list have an index: 100 is at 0 and 80 at 2, while 85 gives -1
  // and is not rounded to a neighbour.
  EXPECT_EQ(QualityIndexFor(80), 2);
  EXPECT_EQ(QualityIndexFor(85), -1);
  EXPECT_EQ(QualityIndexFor(0), -1);
  EXPECT_EQ(QualityIndexFor(110), -1);
  // The flag limits the quality to 95; lower values such as 90 pass unchanged, and without the
  // flag 100 stays.
  EXPECT_EQ(CappedQuality(100, true), 95);
  EXPECT_EQ(CappedQuality(100, false), 100);
  EXPECT_EQ(CappedQuality(90, true), 90);
}

TEST(ExtrasTest, MissingSectionReadsAsDefaultsAndValuesRoundTrip) {
  test::TempDir dir;
  const std::string file = dir.File("settings.ini");
  EXPECT_EQ(ReadExtras(file), TExtras{});  // no file at all
  {
    // The unnamed stream closes at the end of the statement, so the text is on disk before it is
    // read back.
    std::ofstream(file) << "[Options]\r\nJpegQuality=80\r\n";
  }
  EXPECT_EQ(ReadExtras(file), TExtras{});  // a file without the section

  TExtras changed;
  changed.AutoOrient = false;
  changed.KeepMetadata = true;
  changed.KeepDates = true;
  WriteExtras(file, changed);
  EXPECT_EQ(ReadExtras(file), changed);
  // The other section stays as it was.
  std::ifstream in(file, std::ios::binary);
  // Read in binary so that the CR LF line ends can be compared exactly.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix check: the old section must still come first, unchanged.
  EXPECT_EQ(text.rfind("[Options]\r\nJpegQuality=80\r\n", 0), 0u) << text;
  // This also fixes AutoOrient as the first key of its section and false as the text 0.
  EXPECT_NE(text.find("[Extras]\r\nAutoOrient=0\r\n"), std::string::npos) << text;
}

TEST(ExtrasTest, ProfileKeepsItsOwnKeysBesideTheExtras) {
  test::TempDir dir;
  const std::string file = dir.File("a.pfl");
  TProfile profile;
  profile.Format = fmtPng;
  profile.Width = "640";
  SaveProfile(file, profile);
  TExtras extras;
  extras.ToSrgb = true;
  // Written after the profile into the same file, so the checks below show that neither part
  // disturbs the other.
  WriteExtras(file, extras);
  TProfile read;
  LoadProfile(file, read, TProfile{});
  EXPECT_EQ(read, profile);
  EXPECT_EQ(ReadExtras(file), extras);
  // A key missing from the section takes the default given.
  TExtras defaults;
  defaults.AutoOrient = false;
  // The file does not exist, so every value has to come from the defaults passed in, including the
  // changed AutoOrient.
  EXPECT_TRUE(ReadExtras(dir.File("none.pfl"), defaults) == defaults);
}

TEST(ExtrasTest, StoreWritesOnlyWhatThereIsToKeep) {
  test::TempDir dir;
  const std::string file = dir.File("kavlo.ini");
  StoreExtras(file, TExtras{});
  // Without a file, storing plain defaults must not create one.
  EXPECT_FALSE(std::filesystem::exists(file));  // defaults alone add nothing
  TExtras changed;
  changed.KeepDates = true;
  StoreExtras(file, changed);
  EXPECT_EQ(ReadExtras(file), changed);
  // Now the file holds a changed value, so the defaults have to be written; skipping them would
  // leave KeepDates on at the next read.
  StoreExtras(file, TExtras{});  // back to the defaults: the section follows
  EXPECT_EQ(ReadExtras(file), TExtras{});
  // The fallback "?" tells a stored 0 from a missing key, which the comparison above cannot do
  // since both read as the default.
  EXPECT_EQ(TIniFile(file).ReadString(kExtrasSection, "KeepDates", "?"), "0");
}

}  // namespace
}  // namespace kavlo
