// SPDX-License-Identifier: GPL-3.0-or-later
// The photo extras through the worker: upright pictures, kept metadata, sRGB and dates.
#include "convert/photo_extras.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "common/exif_fixture.h"
#include "common/test_support.h"
#include "convert/run_fixture.h"
#include "picture/metadata_blocks.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

using test::MakePattern;
using test::OrientationExif;
using test::SamePicture;
using test::SourceOf;

TBitmap Turned(const TBitmap& source, int orientation) {
  const bool swap = orientation >= 5 && orientation <= 8;
  TBitmap r;
  r.SetPixelFormat(source.PixelFormat());
  r.SetSize(swap ? source.Height() : source.Width(), swap ? source.Width() : source.Height());
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) {
      int sx = 0, sy = 0;
      SourceOf(orientation, source.Width(), source.Height(), x, y, sx, sy);
      r.SetPixelBGRA(x, y, source.PixelBGRA(sx, sy));
    }
  return r;
}

void WriteJpeg(const std::string& path, const TBitmap& picture, const TPictureMetadata& metadata) {
  TJPGImage::WriteJPG(picture, path, 100, &metadata);
}

TBitmap LoadPlain(const std::string& path) {
  TBitmap b;
  EXPECT_TRUE(LoadPictureFile(path, b)) << path;
  return b;
}

TBitmap LoadWith(const std::string& path, const TExtras& extras, TPhotoState* state = nullptr) {
  TBitmap b;
  TPhotoState own;
  EXPECT_TRUE(LoadPhoto(path, b, extras, state ? *state : own)) << path;
  return b;
}

// The same picture written with each orientation tag is read as the untagged file's decode, moved
// as the tag says; the marker changes nothing else in the file, so the decodes match exactly.
TEST(PhotoOrientationTest, JpegAndPngTagsTurnThePicture) {
  test::TempDir dir;
  const TBitmap pattern = MakePattern(7, 4);
  WriteJpeg(dir.File("plain.jpg"), pattern, {});
  const TBitmap plain = LoadPlain(dir.File("plain.jpg"));
  struct Case {
    const char* name;
    std::string exif;
    int turn;  // the orientation expected to be applied
  };
  std::vector<Case> cases;
  for (int o = 1; o <= 8; ++o) {
    cases.push_back({"motorola", OrientationExif(true, o), o});
    cases.push_back({"intel", OrientationExif(false, o), o});
  }
  cases.push_back({"value 0", OrientationExif(true, 0), 1});
  cases.push_back({"value 9", OrientationExif(false, 9), 1});
  cases.push_back({"a LONG, not a SHORT", OrientationExif(false, 6, true), 1});
  cases.push_back({"cut short", OrientationExif(true, 6).substr(0, 15), 1});
  cases.push_back({"not TIFF", "XX\0*garbage garbage", 1});
  std::string badOffset = OrientationExif(false, 6);
  badOffset[4] = '\x7f';  // the directory offset points past the end
  cases.push_back({"directory outside", badOffset, 1});
  const TExtras on;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " turn " << c.turn);
    WriteJpeg(dir.File("t.jpg"), pattern, TPictureMetadata{c.exif, "", ""});
    TPhotoState state;
    const TBitmap upright = LoadWith(dir.File("t.jpg"), on, &state);
    EXPECT_TRUE(SamePicture(upright, Turned(plain, c.turn)));
    EXPECT_EQ(state.Turned, c.turn != 1);
  }
  // Switched off, the tag is left alone.
  WriteJpeg(dir.File("six.jpg"), pattern, TPictureMetadata{OrientationExif(true, 6), "", ""});
  TExtras off;
  off.AutoOrient = false;
  EXPECT_TRUE(SamePicture(LoadWith(dir.File("six.jpg"), off), plain));

  // PNG's eXIf chunk, lossless: the pattern itself, turned.
  TPictureMetadata png{OrientationExif(false, 8), "", ""};
  TPNGImage::WritePNG(pattern, dir.File("eight.png"), &png);
  EXPECT_TRUE(SamePicture(LoadWith(dir.File("eight.png"), on), Turned(pattern, 8)));
  EXPECT_TRUE(SamePicture(LoadWith(dir.File("eight.png"), off), pattern));
}

// ---- fixtures for kept metadata -------------------------------------------------------------

void AddNumber(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, uint32_t value) {
  ExifEntry* e = exif_entry_new();
  e->tag = tag;
  e->format = format;
  e->components = 1;
  e->size = exif_format_get_size(format);
  e->data = static_cast<unsigned char*>(std::calloc(1, e->size));
  if (format == EXIF_FORMAT_SHORT)
    exif_set_short(e->data, exif_data_get_byte_order(data), static_cast<ExifShort>(value));
  else
    exif_set_long(e->data, exif_data_get_byte_order(data), value);
  exif_content_add_entry(data->ifd[ifd], e);
  exif_entry_unref(e);
}

void AddText(ExifData* data, ExifIfd ifd, ExifTag tag, const char* text) {
  ExifEntry* e = exif_entry_new();
  e->tag = tag;
  e->format = EXIF_FORMAT_ASCII;
  e->components = std::strlen(text) + 1;
  e->size = static_cast<unsigned>(e->components);
  e->data = static_cast<unsigned char*>(std::calloc(1, e->size));
  std::memcpy(e->data, text, e->size);
  exif_content_add_entry(data->ifd[ifd], e);
  exif_entry_unref(e);
}

// A camera-like EXIF block: orientation 6, pixel sizes 40x20 (SHORT), a maker, an uncalibrated
// colour space (as cameras say for Adobe RGB) and an embedded thumbnail.
std::string CameraExif(const std::string& thumbnail) {
  ExifData* data = exif_data_new();
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  AddNumber(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 6);
  AddText(data, EXIF_IFD_0, EXIF_TAG_MAKE, "KavloCam");
  AddNumber(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_SHORT, 40);
  AddNumber(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_SHORT, 20);
  AddNumber(data, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, EXIF_FORMAT_SHORT, 0xFFFF);
  AddNumber(data, EXIF_IFD_1, EXIF_TAG_COMPRESSION, EXIF_FORMAT_SHORT, 6);
  data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
  std::memcpy(data->data, thumbnail.data(), thumbnail.size());
  data->size = static_cast<unsigned>(thumbnail.size());
  unsigned char* saved = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &saved, &size);
  std::string block(reinterpret_cast<const char*>(saved) + 6, size - 6);  // without "Exif\0\0"
  std::free(saved);
  exif_data_unref(data);
  return block;
}

// A wide-gamut profile made with LittleCMS: Adobe RGB (1998) primaries and white, gamma 563/256.
std::string AdobeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Kavlo Wide RGB");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  return bytes;
}

constexpr char kXmp[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" tiff:Orientation=\"6\" xmp:Label=\"kept-label\"/>"
    "</rdf:RDF></x:xmpmeta>";

// Every tag exiftool finds in file, by group and name ("IFD0:Orientation"), numeric values.
std::map<std::string, std::string> ExifTool(const std::string& file) {
  const std::string command = "exiftool -a -args -G1 -n '" + file + "' 2>/dev/null";
  std::map<std::string, std::string> tags;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return tags;
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos) tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return tags;
}

bool HaveExifTool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

class PhotoWorkerTest : public test::RunFixture {
 protected:
  // A 40x20 phone-style JPEG with orientation 6, thumbnail, the wide profile and XMP.
  std::string CameraJpeg(const std::string& name) {
    WriteJpeg(dir.File("thumb.jpg"), MakePattern(8, 4), {});
    const auto thumbBytes = test::ReadBytes(dir.File("thumb.jpg"));
    const std::string path = dir.File(name);
    WriteJpeg(path, MakePattern(40, 20),
              TPictureMetadata{CameraExif(std::string(thumbBytes.begin(), thumbBytes.end())), AdobeRgbProfile(), kXmp});
    return path;
  }
};

TEST_F(PhotoWorkerTest, KeptMetadataIsTrueForTheWrittenPicture) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  const std::string source = CameraJpeg("cam.jpg");
  // The fixture really carries what the outputs must keep or change.
  auto tags = ExifTool(source);
  ASSERT_EQ(tags["IFD0:Orientation"], "6");
  ASSERT_NE(tags["IFD1:ThumbnailLength"], "");
  ASSERT_EQ(tags["ICC_Profile:ProfileDescription"], "Kavlo Wide RGB");
  ASSERT_EQ(tags["XMP-tiff:Orientation"], "6");

  view.files = {source};
  view.choices.OperationIndex = opHalf;  // turned to 20x40 first, then halved
  view.choices.Extras.KeepMetadata = true;
  for (const auto& [format, name] : {std::pair{fmtJpg, "ncam.jpg"}, std::pair{fmtPng, "cam.png"}}) {
    SCOPED_TRACE(name);
    view.choices.FormatIndex = format;
    RunToEnd();
    const std::string out = dir.File(name);
    ASSERT_TRUE(Exists(name));
    const TBitmap written = Load(out);
    EXPECT_EQ(written.Width(), 10);
    EXPECT_EQ(written.Height(), 20);
    tags = ExifTool(out);
    EXPECT_EQ(tags["IFD0:Orientation"], "1");
    EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "10");
    EXPECT_EQ(tags["ExifIFD:ExifImageHeight"], "20");
    EXPECT_EQ(tags["IFD0:Make"], "KavloCam");
    EXPECT_EQ(tags.count("IFD1:ThumbnailLength"), 0u);  // showed the picture on its side: dropped
    EXPECT_EQ(tags["ICC_Profile:ProfileDescription"], "Kavlo Wide RGB");
    EXPECT_EQ(tags["XMP-tiff:Orientation"], "1");
    EXPECT_EQ(tags["XMP-xmp:Label"], "kept-label");
  }
  // Off by default: nothing of it travels.
  view.choices.Extras.KeepMetadata = false;
  view.choices.FormatIndex = fmtJpg;
  std::filesystem::remove(dir.File("ncam.jpg"));
  RunToEnd();
  tags = ExifTool(dir.File("ncam.jpg"));
  EXPECT_EQ(tags.count("IFD0:Make"), 0u);
  EXPECT_EQ(tags.count("ICC_Profile:ProfileDescription"), 0u);
  EXPECT_EQ(tags.count("XMP-xmp:Label"), 0u);
}

TEST_F(PhotoWorkerTest, UprightByDefaultAndKeptAsIsWithoutTheTurn) {
  const std::string source = CameraJpeg("cam.jpg");
  view.files = {source};
  view.choices.FormatIndex = fmtPng;
  RunToEnd();
  EXPECT_EQ(Load(dir.File("cam.png")).Width(), 20);
  EXPECT_EQ(Load(dir.File("cam.png")).Height(), 40);
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl)";
  // Not turned: the tag stays true as it is, and so does the thumbnail.
  view.choices.Extras.AutoOrient = false;
  view.choices.Extras.KeepMetadata = true;
  std::filesystem::remove(dir.File("cam.png"));
  RunToEnd();
  EXPECT_EQ(Load(dir.File("cam.png")).Width(), 40);
  auto tags = ExifTool(dir.File("cam.png"));
  EXPECT_EQ(tags["IFD0:Orientation"], "6");
  EXPECT_NE(tags["IFD1:ThumbnailLength"], "");
}

// A picture tagged with a wide-gamut profile comes out as LittleCMS's own sRGB conversion and
// without the profile; an untagged picture is untouched.
TEST_F(PhotoWorkerTest, ToSrgbConvertsTaggedPicturesOnly) {
  const std::string profile = AdobeRgbProfile();
  const TBitmap pattern = MakePattern(16, 8);
  TPictureMetadata tagged{"", profile, ""};
  TPNGImage::WritePNG(pattern, dir.File("wide.png"), &tagged);
  TPNGImage::WritePNG(pattern, dir.File("plain.png"));
  view.files = {dir.File("wide.png"), dir.File("plain.png")};
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.ToSrgb = true;
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();

  EXPECT_TRUE(SamePicture(Load(dir.File("nplain.png")), pattern));
  TBitmap converted;
  TPictureMetadata written;
  ASSERT_TRUE(LoadPictureFile(dir.File("nwide.png"), converted, &written));
  EXPECT_EQ(written.Icc, "");

  cmsHPROFILE wide = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(wide, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  int worst = 0, changed = 0;
  for (int y = 0; y < pattern.Height(); ++y)
    for (int x = 0; x < pattern.Width(); ++x) {
      const uint32_t in = pattern.PixelBGRA(x, y);
      const uint8_t rgb[3] = {uint8_t(in >> 16), uint8_t(in >> 8), uint8_t(in)};
      uint8_t want[3];
      cmsDoTransform(t, rgb, want, 1);
      const uint32_t got = converted.PixelBGRA(x, y);
      const int have[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(have[c] - want[c]));
        changed += have[c] != rgb[c];
      }
    }
  cmsDeleteTransform(t);
  cmsCloseProfile(wide);
  cmsCloseProfile(srgb);
  EXPECT_LE(worst, 1);
  EXPECT_GT(changed, 100);  // a wide gamut really moves the colours
}

TEST_F(PhotoWorkerTest, KeepDatesGivesTheSourceModificationTime) {
  view.files = {Good("a.bmp"), Good("b.bmp")};
  const timespec when[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  for (const auto& f : view.files) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), when, 0), 0);
  view.files.pop_back();
  RunToEnd();  // off by default
  view.files = {dir.File("b.bmp")};
  view.choices.Extras.KeepDates = true;
  RunToEnd();
  struct stat plain {}, kept {};
  ASSERT_EQ(stat(dir.File("na.bmp").c_str(), &plain), 0);
  ASSERT_EQ(stat(dir.File("nb.bmp").c_str(), &kept), 0);
  EXPECT_NE(plain.st_mtim.tv_sec, when[1].tv_sec);
  EXPECT_EQ(kept.st_mtim.tv_sec, when[1].tv_sec);
  EXPECT_EQ(kept.st_mtim.tv_nsec, when[1].tv_nsec);
}

}  // namespace
}  // namespace kavlo
