// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files: developed as LibRaw's own dcraw_emu develops them, the embedded preview as
// exiftool extracts it, and the preview in place of a camera without colour data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dng_fixture.h"
#include "common/test_support.h"
#include "picture/format_table.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_files.h"
#include "picture/raw_files.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::MakeDng;
using test::Quote;
using test::ReadBytes;
using test::TDngRecipe;
using test::TempDir;
using test::WriteBytes;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The largest difference of one sample between two 24-bit pictures of one size; 256 otherwise.
int WorstDifference(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != pf24bit || b.PixelFormat() != pf24bit)
    return 256;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) worst = std::max(worst, std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]));
  return worst;
}

// dcraw_emu with the reader's options (camera white balance, sRGB, 8 bits, camera's turn) as a TIFF.
TBitmap DcrawEmu(const std::string& raw, const TempDir& dir) {
  const std::string out = dir.File("reference.tiff");
  EXPECT_EQ(std::system(("dcraw_emu -w -o 1 -T -Z " + Quote(out) + " " + Quote(raw) + " 2>/dev/null").c_str()), 0);
  TBitmap reference;
  LoadTIFFFile(out, reference);
  if (reference.PixelFormat() != pf24bit) reference.SetPixelFormat(pf24bit);
  return reference;
}

std::vector<uint8_t> PreviewJpeg(int width, int height) {
  TempDir dir;
  TBitmap picture = test::MakePattern(width, height);
  TJPGImage::WriteJPG(picture, dir.File("p.jpg"), 90);
  return ReadBytes(dir.File("p.jpg"));
}

struct TReadAsPreview {
  explicit TReadAsPreview(bool on) { ThreadReadChoices().RawPreview = on; }
  ~TReadAsPreview() { ThreadReadChoices().RawPreview = false; }
};

TEST(CameraRaw, SignaturesAndNames) {
  const std::vector<uint8_t> dng = MakeDng({});
  EXPECT_EQ(PictureFormatOfContent(dng.data(), dng.size()), &kCameraRawFormat);
  // A plain TIFF stays a TIFF; a TIFF-shaped raw under its own name is a raw, whatever libtiff says.
  const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(PictureFormatOfContent(tiff, sizeof tiff), &kTiffFormat);
  EXPECT_EQ(ReadingFormat(PictureFormatOfName("a.nef"), &kTiffFormat), &kCameraRawFormat);
  EXPECT_EQ(ReadingFormat(PictureFormatOfName("a.tif"), &kCameraRawFormat), &kCameraRawFormat);
  for (const char* name : {"a.dng", "a.CR2", "a.cr3", "a.nef", "a.arw", "a.raf", "a.orf", "a.rw2", "a.pef", "a.srw"})
    EXPECT_EQ(PictureFormatOfName(name), &kCameraRawFormat) << name;
}

// The shared Canon DNG and a made one turned by its orientation, under its own name and renamed
// .tif (a DNG is a TIFF by its header), against dcraw_emu.
TEST(CameraRaw, DevelopedAsDcrawEmuDevelopsIt) {
  if (!Have("dcraw_emu")) GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
  TempDir dir;
  std::vector<std::string> files;
  const fs::path shared = test::TestDataDir() / "raw/colorchart.dng";
  if (!test::TestDataDir().empty() && fs::exists(shared)) files.push_back(shared.string());
  TDngRecipe turned;
  turned.Orientation = 6;
  WriteBytes(dir.Path() / "turned.dng", MakeDng(turned));
  files.push_back(dir.File("turned.dng"));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const TBitmap reference = DcrawEmu(file, dir);
    fs::copy_file(file, dir.File("renamed.tif"), fs::copy_options::overwrite_existing);
    for (const std::string& name : {file, dir.File("renamed.tif")}) {
      TBitmap picture;
      TPictureMetadata metadata;
      ASSERT_TRUE(LoadPictureFile(name, picture, &metadata)) << LoadFailureReason();
      // LibRaw's own processing with the same options: the same pixels, one level allowed for a
      // different build's rounding.
      EXPECT_LE(WorstDifference(picture, reference), 1) << name;
      int w = 0, h = 0;
      EXPECT_FALSE(LastLoadWasPreview(w, h));
      EXPECT_TRUE(metadata.Oriented);
      EXPECT_NE(metadata.Exif.find("Canon"), std::string::npos) << "the raw file's EXIF (Make) is kept";
    }
  }
  TBitmap picture;
  ASSERT_TRUE(LoadPictureFile(dir.File("turned.dng"), picture));
  EXPECT_EQ(picture.Width(), 48);
  EXPECT_EQ(picture.Height(), 64);
}

// --raw preview: the embedded JPEG as exiftool extracts it, as stored, with the raw file's EXIF
// (its orientation turns it on the photo path).
TEST(CameraRaw, PreviewIsTheEmbeddedJpeg) {
  TempDir dir;
  TDngRecipe recipe;
  recipe.Orientation = 8;
  recipe.Preview = PreviewJpeg(40, 24);
  recipe.PreviewWidth = 40;
  recipe.PreviewHeight = 24;
  WriteBytes(dir.Path() / "p.dng", MakeDng(recipe));
  std::vector<uint8_t> expected = recipe.Preview;
  if (Have("exiftool")) {
    ASSERT_EQ(std::system(("exiftool -b -PreviewImage " + Quote(dir.File("p.dng")) + " > " + Quote(dir.File("x.jpg"))).c_str()), 0);
    expected = ReadBytes(dir.File("x.jpg"));
    ASSERT_EQ(expected, recipe.Preview) << "exiftool finds the preview the file was made with";
  }
  TJPGImage jpeg;
  jpeg.LoadJPGFromBuffer(expected.data(), expected.size());
  TReadAsPreview preview(true);
  TBitmap picture;
  TPictureMetadata metadata;
  ASSERT_TRUE(LoadPictureFile(dir.File("p.dng"), picture, &metadata)) << LoadFailureReason();
  EXPECT_TRUE(test::SamePicture(picture, jpeg));
  EXPECT_EQ(ExifOrientation(metadata.Exif), 8);
  EXPECT_FALSE(metadata.Oriented);
  int w = 0, h = 0;
  EXPECT_FALSE(LastLoadWasPreview(w, h)) << "asked for: no fallback to report";
}

// A camera LibRaw has no colour data for (the made DNG's Make edited and its matrix taken out by
// exiftool): the preview, and the load says so; without a preview the file fails, never a
// picture in the sensor's own colours.
TEST(CameraRaw, UnknownCameraGivesThePreviewAndSaysSo) {
  if (!Have("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir dir;
  TDngRecipe recipe;
  recipe.Preview = PreviewJpeg(40, 24);
  recipe.PreviewWidth = 40;
  recipe.PreviewHeight = 24;
  WriteBytes(dir.Path() / "unknown.dng", MakeDng(recipe));
  std::vector<std::string> edited = {dir.File("unknown.dng")};
  const fs::path shared = test::TestDataDir() / "raw/colorchart.dng";
  if (!test::TestDataDir().empty() && fs::exists(shared)) {
    fs::copy_file(shared, dir.File("nopreview.dng"));
    fs::permissions(dir.File("nopreview.dng"), fs::perms::owner_write, fs::perm_options::add);
    edited.push_back(dir.File("nopreview.dng"));
  }
  for (const std::string& file : edited)
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Kavlotest -ColorMatrix1= -ColorMatrix2= " +
                           Quote(file)).c_str()),
              0);
  TBitmap picture;
  ASSERT_TRUE(LoadPictureFile(dir.File("unknown.dng"), picture)) << LoadFailureReason();
  EXPECT_EQ(picture.Width(), 40);
  EXPECT_EQ(picture.Height(), 24);
  int w = 0, h = 0;
  ASSERT_TRUE(LastLoadWasPreview(w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
  if (edited.size() > 1) {
    EXPECT_FALSE(LoadPictureFile(dir.File("nopreview.dng"), picture));
    EXPECT_NE(LoadFailureReason().find("RAW"), std::string::npos) << LoadFailureReason();
  }
}

// A picture beyond the cap fails before LibRaw allocates for it.
TEST(CameraRaw, SizesCheckedAgainstTheCap) {
  const std::vector<uint8_t> dng = MakeDng({});
  TBitmap picture;
  TLoadRequest request;
  request.MaxPixels = 64 * 48 - 1;
  EXPECT_THROW(LoadCameraRawFromBuffer(dng.data(), dng.size(), picture, request), Exception);
  request.MaxPixels = 64 * 48;
  LoadCameraRawFromBuffer(dng.data(), dng.size(), picture, request);
  EXPECT_EQ(picture.Width(), 64);
}

}  // namespace
}  // namespace kavlo
