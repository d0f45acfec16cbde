// SPDX-License-Identifier: GPL-3.0-or-later
// The photo extras through the worker: upright pictures, kept metadata, sRGB and dates.
#include "convert/photo_extras.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "common/exif_fixture.h"
#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "imaging/colour_profile.h"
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

// An 8-bit RGB TIFF of picture's pixels as stored, in strips or 16x16 tiles, with an orientation
// tag and, when given, an EXIF directory holding the original date.
void WriteTiff(const std::string& path, const TBitmap& picture, int orientation, bool tiled,
               const char* dateTaken = nullptr) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint32_t w = picture.Width(), h = picture.Height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_MAKE, "Kamera");
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = picture.PixelBGRA(x, y);
      uint8_t* q = &rgb[(size_t(y) * w + x) * 3];
      q[0] = p >> 16, q[1] = p >> 8, q[2] = p;
    }
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(16 * 16 * 3);
    for (uint32_t ty = 0; ty < h; ty += 16)
      for (uint32_t tx = 0; tx < w; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = ty; y < std::min(h, ty + 16); ++y)
          for (uint32_t x = tx; x < std::min(w, tx + 16); ++x)
            std::memcpy(&tile[((y - ty) * 16 + (x - tx)) * 3], &rgb[(size_t(y) * w + x) * 3], 3);
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  } else {
    for (uint32_t y = 0; y < h; ++y) TIFFWriteScanline(tif, &rgb[size_t(y) * w * 3], y, 0);
  }
  if (dateTaken) {
    // libtiff's way: the page, then the EXIF directory, then the page again pointing at it.
    TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t{0});
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, dateTaken);
    uint64_t exifAt = 0;
    ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exifAt));
    ASSERT_TRUE(TIFFSetDirectory(tif, 0));
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exifAt);
    ASSERT_TRUE(TIFFRewriteDirectory(tif));
  }
  TIFFClose(tif);
}

// The orientation tag of a TIFF page is applied like EXIF's, whichever route libtiff reads it by
// (rows as stored, or its general tiled reader).
TEST(PhotoOrientationTest, TiffOrientationTagTurnsThePicture) {
  test::TempDir dir;
  const TBitmap pattern = MakePattern(7, 4);
  TExtras off;
  off.AutoOrient = false;
  for (const bool tiled : {false, true}) {
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(testing::Message() << (tiled ? "tiled" : "strips") << " orientation " << o);
      const std::string file = dir.File("o" + std::to_string(o) + (tiled ? "t" : "s") + ".tif");
      WriteTiff(file, pattern, o, tiled);
      TPhotoState state;
      EXPECT_TRUE(SamePicture(LoadWith(file, TExtras{}, &state), Turned(pattern, o)));
      EXPECT_EQ(state.Turned, o != 1);
      EXPECT_TRUE(SamePicture(LoadWith(file, off), pattern));
      EXPECT_TRUE(SamePicture(LoadPlain(file), pattern));
    }
  }
  // Orientation 6 read upright: the stored top-left pixel at the top right, sides exchanged.
  const TBitmap six = LoadWith(dir.File("o6t.tif"), TExtras{});
  ASSERT_EQ(six.Width(), 4);
  ASSERT_EQ(six.Height(), 7);
  EXPECT_EQ(six.PixelBGRA(3, 0), pattern.PixelBGRA(0, 0));
}

// A TIFF's EXIF directory and descriptive tags reach the kept metadata like a JPEG's EXIF block.
TEST(PhotoOrientationTest, TiffExifIsKeptAsABlock) {
  test::TempDir dir;
  const TBitmap pattern = MakePattern(5, 3);
  WriteTiff(dir.File("e.tif"), pattern, 8, false, "2021:02:03 04:05:06");
  TExtras keep;
  keep.KeepMetadata = true;
  TPhotoState state;
  const TBitmap upright = LoadWith(dir.File("e.tif"), keep, &state);
  EXPECT_TRUE(SamePicture(upright, Turned(pattern, 8)));
  const std::string exif = KeptMetadata(state, upright, false).Exif;
  ASSERT_FALSE(exif.empty());
  EXPECT_EQ(ExifOrientation(exif), 1);
  const std::string withPrefix = std::string("Exif\0\0", 6) + exif;
  std::unique_ptr<ExifData, void (*)(ExifData*)> data(
      exif_data_new_from_data(reinterpret_cast<const unsigned char*>(withPrefix.data()), withPrefix.size()),
      exif_data_unref);
  ASSERT_NE(data, nullptr);
  auto text = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    char value[64] = {};
    return e ? std::string(exif_entry_get_value(e, value, sizeof value)) : std::string();
  };
  EXPECT_EQ(text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "2021:02:03 04:05:06");
  EXPECT_EQ(text(EXIF_IFD_0, EXIF_TAG_MAKE), "Kamera");

  // Without an EXIF directory the first directory's tags still make a block of their own.
  WriteTiff(dir.File("plain.tif"), pattern, 1, false);
  LoadWith(dir.File("plain.tif"), keep, &state);
  const std::string plainExif = std::string("Exif\0\0", 6) + state.Metadata.Exif;
  std::unique_ptr<ExifData, void (*)(ExifData*)> plain(
      exif_data_new_from_data(reinterpret_cast<const unsigned char*>(plainExif.data()), plainExif.size()),
      exif_data_unref);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(exif_content_get_entry(plain->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr);
}

// A greyscale TIFF with a grey profile (a scanner's "Gray 1.8") shows the profile's colours by
// default, within a level of LittleCMS, as a grey JPEG does; the profile is not kept beside
// RGB pixels, so it is applied with Keep metadata too.
TEST(PhotoColourTest, GreyTiffTakesItsGreyProfile) {
  test::TempDir dir;
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  const std::string grey = test::ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve), "Gray 1.8");
  cmsFreeToneCurve(curve);
  const std::string path = dir.File("scan.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(grey.size()), grey.data());
  for (uint32_t y = 0; y < 16; ++y) {
    uint8_t row[16];
    for (int x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(16 * y + x);
    TIFFWriteScanline(tif, row, y, 0);
  }
  TIFFClose(tif);
  cmsHPROFILE in = cmsOpenProfileFromMem(grey.data(), static_cast<cmsUInt32Number>(grey.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_GRAY_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TExtras extras;
    extras.KeepMetadata = keep;
    TPhotoState state;
    const TBitmap picture = LoadWith(path, extras, &state);
    EXPECT_TRUE(state.ConvertedToSrgb);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t g = static_cast<uint8_t>(16 * y + x);
        uint8_t want[3];
        cmsDoTransform(t, &g, want, 1);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(picture.PixelBGRA(x, y) >> (8 * c) & 0xFF) - want[c]));
      }
    EXPECT_LE(worst, 1);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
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
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  return test::RgbProfile("Kavlo Wide RGB", primaries, cmsBuildGamma(nullptr, 563.0 / 256.0));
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
  const std::string out = test::CommandOutput(command);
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

// exiftool's validation warnings for file, one a line.
std::string ExifToolWarnings(const std::string& file) {
  return test::CommandOutput("exiftool -validate -warning -a -s3 '" + file + "' 2>&1");
}

// The tag groups a kept block carries: EXIF directories, maker notes, XMP and IPTC. Colour
// profiles and the file's own structure are left out.
bool MetadataGroup(const std::string& key) {
  for (const char* skipped : {"File:", "System:", "Composite:", "ExifTool:", "JFIF:", "ICC", "Adobe:"})
    if (key.rfind(skipped, 0) == 0) return false;
  return true;
}

// Every tag of camera-made blocks survives a turn with kept metadata, maker notes included, and
// only the tags the turn makes untrue change. The Canon and Olympus notes find their values by
// offsets from the block's start, so a note that moves reads back as garbage.
TEST_F(PhotoWorkerTest, KeptMetadataKeepsEveryCameraTag) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  WriteJpeg(dir.File("thumb.jpg"), MakePattern(8, 4), {});
  const auto thumbBytes = test::ReadBytes(dir.File("thumb.jpg"));
  const std::string thumbnail(thumbBytes.begin(), thumbBytes.end());
  std::vector<std::string> names;
  for (const bool canon : {true, false}) {
    const std::string name = canon ? "canon.jpg" : "olympus.jpg";
    WriteJpeg(dir.File(name), MakePattern(40, 20), {test::OffsetMakerNoteExif(canon, 6, 40, 20, thumbnail), "", kXmp});
    names.push_back(name);
  }
  CameraJpeg("cam.jpg");
  names.push_back("cam.jpg");
  const std::filesystem::path corpus = test::TestDataDir();
  if (!corpus.empty()) {
    // Camera files of the third-party corpus: a Canon EOS (Photoshop-edited) and a Sony with IPTC.
    for (const char* sample : {"jpeg/jpeg-decoder/reftest/ycck.jpg",
                               "jpeg/jpeg-decoder/crashtest/imagetestsuite/40bb78b1ac031125a6d8466b374962a8.jpg"}) {
      const std::string name = std::filesystem::path(sample).filename();
      std::filesystem::copy_file(corpus / sample, dir.File(name));
      names.push_back(name);
    }
  }
  view.files.clear();
  for (const auto& name : names) view.files.push_back(dir.File(name));
  view.choices.FormatIndex = fmtJpg;
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();

  // What the turn (orientation 6) or the written picture may change; everything else stays.
  // (exiftool gives the thumbnail's place in the file, which moves with the block).
  const std::set<std::string> changing = {"IFD0:Orientation", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight",
                                          "XMP-tiff:Orientation", "IFD1:ThumbnailOffset"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto before = ExifTool(dir.File(name));
    const auto after = ExifTool(dir.File("n" + name));
    ASSERT_FALSE(after.empty());
    const bool turned = before.count("IFD0:Orientation") && before.at("IFD0:Orientation") != "1";
    int kept = 0, makerTags = 0;
    for (const auto& [key, value] : before) {
      if (!MetadataGroup(key) || changing.count(key)) continue;
      if (turned && (key.rfind("IFD1:", 0) == 0 || key == "Photoshop:PhotoshopThumbnail")) {
        EXPECT_EQ(after.count(key), 0u) << key << ": the thumbnail shows the picture on its side";
        continue;
      }
      const auto found = after.find(key);
      EXPECT_TRUE(found != after.end() && found->second == value) << key << " was " << value;
      kept += found != after.end() && found->second == value;
      makerTags += key.rfind("Canon:", 0) == 0 || key.rfind("Olympus:", 0) == 0;
    }
    for (const auto& [key, value] : after)
      EXPECT_TRUE(!MetadataGroup(key) || before.count(key)) << key << " appeared";
    if (name == "canon.jpg" || name == "olympus.jpg") {
      EXPECT_GE(makerTags, 5) << "the fixture's maker note was not read as one";
      EXPECT_EQ(after.at("IFD0:Orientation"), "1");
      EXPECT_EQ(after.at("ExifIFD:ExifImageWidth"), "20");
      EXPECT_EQ(after.at("ExifIFD:ExifImageHeight"), "40");
    }
    const std::string warnings = ExifToolWarnings(dir.File("n" + name));
    EXPECT_EQ(warnings.find("aker notes"), std::string::npos) << warnings;
    // No warning the source did not have already.
    const std::string sourceWarnings = ExifToolWarnings(dir.File(name));
    std::istringstream lines(warnings);
    std::string line;
    std::getline(lines, line);  // the count of them
    while (std::getline(lines, line))
        EXPECT_NE(sourceWarnings.find(line), std::string::npos) << "new warning: " << line;
    std::printf("%s: %d of the source's metadata tags kept unchanged\n", name.c_str(), kept);
  }
}

// A phone's EXIF block with a position: IFD0 (maker, orientation 6), EXIF (date, sizes) and GPS
// with latitude and longitude stored apart as rationals.
std::string LocatedExif(bool motorola) {
  test::TTiffBuilder t(motorola);
  const uint32_t ifd0 = t.Directory({t.Ascii(0x010F, "KavloCam"), t.Short(0x0112, {6}), t.Pointer(0x8769), t.Pointer(0x8825)});
  const uint32_t exif = t.Directory({t.Ascii(0x9003, "2024:05:06 07:08:09"), t.Short(0xA002, {40}), t.Short(0xA003, {20})});
  t.Point(ifd0, 0x8769, exif);
  auto degrees = [&](uint32_t d, uint32_t m, uint32_t s) {
    return test::TTiffBuilder::TEntry{0, 5, 3, t.U32(d) + t.U32(1) + t.U32(m) + t.U32(1) + t.U32(s) + t.U32(100)};
  };
  auto latitude = degrees(55, 45, 1234), longitude = degrees(37, 37, 4321);
  latitude.Tag = 0x0002;
  longitude.Tag = 0x0004;
  const uint32_t gps = t.Directory({t.Bytes(0x0000, 1, std::string("\2\2\0\0", 4)), t.Ascii(0x0001, "N"), latitude,
                                    t.Ascii(0x0003, "E"), longitude});
  t.Point(ifd0, 0x8825, gps);
  return t.Block;
}

// The position in XMP both ways a packet may hold a property: as attributes and as an element.
constexpr char kLocatedXmp[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"kept-label\" exif:GPSLatitude=\"55,45.2057N\"\n"
    "   exif:GPSLongitude='37,37.7202E' exif:ExposureProgram=\"2\">"
    "<exif:GPSAltitude>150/1</exif:GPSAltitude><exif:DateTimeOriginal>2024-05-06T07:08:09</exif:DateTimeOriginal>"
    "<exif:GPSAltitudeRef/>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

bool IsLocation(const std::string& key) { return key.rfind("GPS:", 0) == 0 || key.rfind("XMP-exif:GPS", 0) == 0; }

// Leaving the location out takes the GPS directory and the XMP position away, and nothing else:
// every other tag reads back as the plain kept metadata has it. The extra alone implies keeping.
TEST_F(PhotoWorkerTest, StripLocationKeepsEverythingButThePosition) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  WriteJpeg(dir.File("thumb.jpg"), MakePattern(8, 4), {});
  const auto thumbBytes = test::ReadBytes(dir.File("thumb.jpg"));
  const std::vector<std::string> names = {"intel.jpg", "motorola.jpg", "canon.jpg"};
  WriteJpeg(dir.File("intel.jpg"), MakePattern(40, 20), {LocatedExif(false), AdobeRgbProfile(), kLocatedXmp});
  WriteJpeg(dir.File("motorola.jpg"), MakePattern(40, 20), {LocatedExif(true), "", kLocatedXmp});
  WriteJpeg(dir.File("canon.jpg"), MakePattern(40, 20),
            {test::OffsetMakerNoteExif(true, 6, 40, 20, std::string(thumbBytes.begin(), thumbBytes.end())), "", kXmp});
  view.files.clear();
  for (const auto& name : names) view.files.push_back(dir.File(name));
  view.choices.FormatIndex = fmtJpg;
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();
  for (const auto& name : names) std::filesystem::rename(dir.File("n" + name), dir.File("kept-" + name));
  view.choices.Extras.KeepMetadata = false;
  view.choices.Extras.StripLocation = true;
  RunToEnd();
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto kept = ExifTool(dir.File("kept-" + name));
    const auto stripped = ExifTool(dir.File("n" + name));
    ASSERT_EQ(kept.count("GPS:GPSLatitudeRef"), 1u) << "the fixture carries no position";
    if (name != "canon.jpg") {
      ASSERT_EQ(kept.count("GPS:GPSLatitude"), 1u);
      ASSERT_EQ(kept.count("XMP-exif:GPSLatitude"), 1u);
      ASSERT_EQ(kept.count("XMP-exif:GPSAltitude"), 1u);
    }
    int others = 0;
    for (const auto& [key, value] : kept) {
      if (!MetadataGroup(key) || key == "IFD1:ThumbnailOffset") continue;
      if (IsLocation(key)) {
        EXPECT_EQ(stripped.count(key), 0u) << key << " still there";
        continue;
      }
      const auto found = stripped.find(key);
      EXPECT_TRUE(found != stripped.end() && found->second == value) << key << " was " << value;
      ++others;
    }
    for (const auto& [key, value] : stripped) EXPECT_FALSE(IsLocation(key)) << key;
    EXPECT_GE(others, 5);
    EXPECT_EQ(ExifToolWarnings(dir.File("n" + name)).find("aker notes"), std::string::npos);
    // Nor can the coordinates be read from the bytes: the seconds 12.34 are gone from the file.
    const auto bytes = test::ReadBytes(dir.File("n" + name));
    const test::TTiffBuilder order(name == "motorola.jpg");
    const std::string seconds = order.U32(1234) + order.U32(100);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find(seconds), std::string::npos);
  }
}

// A drone's and a photo agency's ways of saying where: the position in EXIF GPS, again in XMP
// (exif:, drone-dji: and the IPTC LocationShown structure), and the place names in IPTC and in
// XMP. exiftool writes them onto a 32x24 picture of ours.
const char kWhereTags[] =
    "-GPSLatitude=46.123456 -GPSLatitudeRef=N -GPSLongitude=7.654321 -GPSLongitudeRef=E -GPSAltitude=1234.5 "
    "-GPSDateStamp=2024:05:06 -XMP-exif:GPSLatitude=46.123456 -XMP-exif:GPSLongitude=7.654321 "
    "-XMP-drone-dji:GPSLatitude=46.123456 -XMP-drone-dji:GPSLongitude=7.654321 "
    "-XMP-drone-dji:AbsoluteAltitude=+1234.5 -XMP-drone-dji:RelativeAltitude=+98.7 "
    "-XMP-iptcExt:LocationShownGPSLatitude=46.1 -XMP-iptcExt:LocationShownGPSLongitude=7.6 "
    "-XMP-iptcExt:LocationShownCity=Zermatt -XMP-iptcCore:Location=Gornergrat -XMP-photoshop:City=Zermatt "
    "-XMP-photoshop:State=Wallis -XMP-photoshop:Country=Switzerland -IPTC:City=Zermatt "
    "-IPTC:Sub-location=Gornergrat -IPTC:Province-State=Wallis -IPTC:Country-PrimaryLocationName=Switzerland "
    "-IPTC:Keywords=kept-keyword -XMP-xmp:Label=kept-label -Artist=KeptArtist";

bool NamesAPlace(const std::string& key) {
  for (const char* word : {"GPS", "Latitude", "Longitude", "Altitude", "City", "Country", "Location", "Sub-location",
                           "State"})
    if (key.find(word) != std::string::npos) return true;
  return false;
}

// "Location off" leaves no position and no place name anywhere in any output format, whatever
// namespace carried them, from JPEG and TIFF sources alike; what is not about the place stays.
TEST_F(PhotoWorkerTest, StripLocationLeavesNoPlaceInAnyFormat) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  WriteJpeg(dir.File("base.jpg"), MakePattern(32, 24), {});
  WriteTiff(dir.File("base.tif"), MakePattern(32, 24), 1, false, "2024:05:06 07:08:09");
  std::vector<std::string> sources;
  for (const char* ext : {"jpg", "tif"}) {
    const std::string name = std::string(ext == std::string("jpg") ? "drone." : "agency.") + ext;
    const std::string command = "exiftool -q -o " + test::Quote(dir.File(name)) + " " + kWhereTags + " " +
                                test::Quote(dir.File(std::string("base.") + ext)) + " 2>&1";
    ASSERT_EQ(test::CommandOutput(command), "") << command;
    const auto tags = ExifTool(dir.File(name));
    ASSERT_EQ(tags.count("Composite:GPSPosition"), 1u) << name;
    ASSERT_EQ(tags.count("XMP-drone-dji:AbsoluteAltitude"), 1u) << name;
    ASSERT_EQ(tags.count("XMP-iptcExt:LocationShownCity"), 1u) << name;
    if (ext == std::string("jpg")) {
      ASSERT_EQ(tags.count("IPTC:City"), 1u);
    }
    sources.push_back(name);
  }
  view.files = {dir.File(sources[0]), dir.File(sources[1])};
  view.choices.Extras.StripLocation = true;
  for (const char* format : {"jpg", "png", "webp", "tiff", "avif", "jxl"}) {
    view.choices.FormatIndex = *FindFormat(format);
    RunToEnd();
  }
  int outputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename();
    if (name == sources[0] || name == sources[1] || name.rfind("base.", 0) == 0 || name[0] == '.') continue;
    SCOPED_TRACE(name);
    ++outputs;
    auto tags = ExifTool(entry.path());
    for (const auto& [key, value] : tags)
      EXPECT_FALSE(MetadataGroup(key) && NamesAPlace(key) && key != "IFD0:YCbCrPositioning") << key << "=" << value;
    EXPECT_EQ(tags.count("Composite:GPSPosition"), 0u);
    EXPECT_EQ(tags["XMP-xmp:Label"], "kept-label");
    if (name == "ndrone.jpg") {
      EXPECT_EQ(tags["IPTC:Keywords"], "kept-keyword");
    }
    // Nor do the names stand anywhere in the bytes.
    const auto bytes = test::ReadBytes(entry.path());
    const std::string text(bytes.begin(), bytes.end());
    for (const char* place : {"Zermatt", "Gornergrat", "Wallis", "Switzerland"})
      EXPECT_EQ(text.find(place), std::string::npos) << place;
  }
  EXPECT_EQ(outputs, 12);
}

// Today's formats carry the kept EXIF, profile and XMP too, under the same rules: the turned
// picture says orientation 1 and its true size.
TEST_F(PhotoWorkerTest, KeptMetadataInWebPAvifAndTiff) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  WriteJpeg(dir.File("thumb.jpg"), MakePattern(8, 4), {});
  const auto thumbBytes = test::ReadBytes(dir.File("thumb.jpg"));
  WriteJpeg(dir.File("canon.jpg"), MakePattern(40, 20),
            {test::OffsetMakerNoteExif(true, 6, 40, 20, std::string(thumbBytes.begin(), thumbBytes.end())),
             AdobeRgbProfile(), kXmp});
  view.files = {dir.File("canon.jpg")};
  view.choices.Extras.KeepMetadata = true;
  for (const auto& [format, name] : {std::pair{"webp", "canon.webp"}, std::pair{"avif", "canon.avif"},
                                     std::pair{"tiff", "canon.tif"}}) {
    SCOPED_TRACE(name);
    view.choices.FormatIndex = *FindFormat(format);
    RunToEnd();
    const TBitmap written = Load(dir.File(name));
    EXPECT_EQ(written.Width(), 20);
    EXPECT_EQ(written.Height(), 40);
    auto tags = ExifTool(dir.File(name));
    EXPECT_EQ(tags["IFD0:Orientation"], "1");
    EXPECT_EQ(tags["IFD0:Make"], "Canon");
    EXPECT_EQ(tags["IFD0:Model"], "Canon PowerShot S45");
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], "2004:05:06 07:08:09");
    // libtiff stores rationals through a float.
    EXPECT_NEAR(std::atof(tags["ExifIFD:ExposureTime"].c_str()), 1.0 / 60, 1e-7);
    EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "20");
    EXPECT_EQ(tags["ExifIFD:ExifImageHeight"], "40");
    EXPECT_EQ(tags.count("IFD1:ThumbnailLength"), 0u);
    EXPECT_EQ(tags["ICC_Profile:ProfileDescription"], "Kavlo Wide RGB");
    EXPECT_EQ(tags["XMP-tiff:Orientation"], "1");
    EXPECT_EQ(tags["XMP-xmp:Label"], "kept-label");
    // The maker note finds its values by offsets, followed where the TIFF's own EXIF moved it.
    EXPECT_EQ(tags["Canon:OwnerName"], "Kavlo Owner");
    EXPECT_EQ(tags["Canon:CanonFirmwareVersion"], "Firmware Version 1.00");
    const std::string warnings = ExifToolWarnings(dir.File(name));
    EXPECT_EQ(warnings.find("aker notes"), std::string::npos) << warnings;
  }
  // Not turned: an AVIF is shown turned by its irot/imir boxes, which say what the kept tag says.
  view.choices.Extras.AutoOrient = false;
  view.choices.FormatIndex = *FindFormat("avif");
  const TBitmap upright = Load(dir.File("canon.avif"));
  std::filesystem::remove(dir.File("canon.avif"));
  RunToEnd();
  EXPECT_EQ(ExifTool(dir.File("canon.avif"))["IFD0:Orientation"], "6");
  const TBitmap shown = Load(dir.File("canon.avif"));
  ASSERT_EQ(shown.Width(), 20);
  ASSERT_EQ(shown.Height(), 40);
  // Both lossy: the same picture within the codec's error, not a mirror or the other turn of it.
  long difference = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 0; c < 24; c += 8)
        difference += std::abs(int(shown.PixelBGRA(x, y) >> c & 0xFF) - int(upright.PixelBGRA(x, y) >> c & 0xFF));
  EXPECT_LT(difference / (20 * 40 * 3), 8);
}

// Tags a TIFF writer sets for its own picture (layout, strips, compression) or that belong to a
// JPEG's coding, and the thumbnail, which a TIFF would show as a second page.
bool OwnTiffLayout(const std::string& key) {
  for (const char* own : {"IFD0:ImageWidth", "IFD0:ImageHeight", "IFD0:BitsPerSample", "IFD0:Compression",
                          "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel",
                          "IFD0:RowsPerStrip", "IFD0:StripByteCounts", "IFD0:PlanarConfiguration", "IFD0:Predictor",
                          "IFD0:YCbCrPositioning", "IFD1:", "XMP-x:XMPToolkit"})
    if (key.rfind(own, 0) == 0) return true;
  return false;
}

// A TIFF output keeps every tag a JPEG output of the same source keeps, with the same value:
// maker notes that count by offsets (Canon, Olympus), GPS with its date and time, the
// interoperability directory, resolution, the Windows XP tags, IPTC, ImageUniqueID. An EXIF
// directory of tags libtiff does not know (Windows' Padding) is written too.
TEST_F(PhotoWorkerTest, TiffOutputKeepsWhatJpegOutputKeeps) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  std::vector<std::string> names;
  for (const bool canon : {true, false}) {
    const std::string name = canon ? "canon.jpg" : "olympus.jpg";
    WriteJpeg(dir.File(name), MakePattern(32, 24), {test::OffsetMakerNoteExif(canon, 1, 32, 24, ""), "", kXmp});
    names.push_back(name);
  }
  WriteJpeg(dir.File("base.jpg"), MakePattern(32, 24), {});
  const std::string command =
      "exiftool -q -o " + test::Quote(dir.File("phone.jpg")) +
      " -Make=Phone -Model=Pix1 -XResolution=300 -YResolution=300 -ResolutionUnit=inches -Artist=A -Copyright=C"
      " -ImageDescription=D -Software=S -ModifyDate='2024:05:06 07:08:09' -XPTitle=xp-title -XPKeywords=xp-words"
      " -ImageUniqueID=0123456789abcdef0123456789abcdef -DateTimeOriginal='2024:05:06 07:08:09' -ExposureTime=1/640"
      " -FNumber=2.8 -InteropIndex=R98 -GPSLatitude=46.5 -GPSLatitudeRef=N -GPSLongitude=7.25 -GPSLongitudeRef=E"
      " -GPSDateStamp=2024:05:06 -GPSTimeStamp=07:08:09 -IPTC:Keywords=kept-keyword -IPTC:By-line=Someone " +
      test::Quote(dir.File("base.jpg")) + " 2>&1";
  ASSERT_EQ(test::CommandOutput(command), "") << command;
  names.push_back("phone.jpg");
  // Windows Explorer's Padding is all its EXIF directory holds.
  test::TTiffBuilder padded(false);
  const uint32_t ifd0 = padded.Directory({padded.Ascii(0x010F, "Padded"), padded.Pointer(0x8769)});
  padded.Point(ifd0, 0x8769, padded.Directory({padded.Bytes(0xEA1C, 7, std::string(64, '\0'))}));
  WriteJpeg(dir.File("padded.jpg"), MakePattern(32, 24), {padded.Block, "", ""});
  names.push_back("padded.jpg");

  view.files.clear();
  for (const auto& name : names) view.files.push_back(dir.File(name));
  view.choices.Extras.KeepMetadata = true;
  for (const char* format : {"jpg", "tiff"}) {
    view.choices.FormatIndex = *FindFormat(format);
    RunToEnd();
  }
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string stem = name.substr(0, name.size() - 4);
    ASSERT_TRUE(Exists(stem + ".tif"));
    EXPECT_EQ(view.results[dir.File(name)], crSaved);
    const auto jpeg = ExifTool(dir.File("n" + name));
    const auto tiff = ExifTool(dir.File(stem + ".tif"));
    int compared = 0;
    for (const auto& [key, value] : jpeg) {
      if (!MetadataGroup(key) || OwnTiffLayout(key)) continue;
      const auto found = tiff.find(key);
      EXPECT_TRUE(found != tiff.end() && found->second == value)
          << key << " was " << value << ", is " << (found != tiff.end() ? found->second : "absent");
      ++compared;
    }
    EXPECT_GE(compared, 2);
    if (name == "phone.jpg") {
      EXPECT_EQ(tiff.at("GPS:GPSDateStamp"), "2024:05:06");
      EXPECT_EQ(tiff.at("InteropIFD:InteropIndex"), "R98");
      EXPECT_EQ(tiff.at("IFD0:XPTitle"), "xp-title");
      EXPECT_EQ(tiff.at("IPTC:Keywords"), "kept-keyword");
    }
    if (name == "padded.jpg") {
      EXPECT_EQ(tiff.at("IFD0:Make"), "Padded");
    }
    const std::string warnings = ExifToolWarnings(dir.File(stem + ".tif"));
    EXPECT_EQ(warnings.find("aker notes"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("Missing required TIFF IFD0 tag"), std::string::npos) << warnings;
    // libtiff reads every directory back without complaint about counts.
    const std::string tiffinfo = test::CommandOutput("tiffinfo " + test::Quote(dir.File(stem + ".tif")) + " 2>&1");
    EXPECT_EQ(tiffinfo.find("incorrect count"), std::string::npos) << tiffinfo;
  }
}

// A TIFF whose first directory alone describes it (no EXIF directory) keeps those tags in every
// output, as a TIFF with an EXIF directory does.
TEST_F(PhotoWorkerTest, TiffFirstDirectoryTagsAreKeptWithoutAnExifDirectory) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl); kept metadata not read back";
  WriteTiff(dir.File("base.tif"), MakePattern(32, 24), 1, false);
  const std::string command =
      "exiftool -q -o " + test::Quote(dir.File("scan.tif")) +
      " -Artist=A -Copyright=C -ImageDescription=D -Software=S -ModifyDate='2024:05:06 07:08:09' -Model=M"
      " -XResolution=300 -YResolution=300 -ResolutionUnit=inches -XPTitle=xp-title " +
      test::Quote(dir.File("base.tif")) + " 2>&1";
  ASSERT_EQ(test::CommandOutput(command), "") << command;
  view.files = {dir.File("scan.tif")};
  view.choices.Extras.KeepMetadata = true;
  for (const char* format : {"jpg", "png", "webp", "tiff", "avif", "jxl"}) {
    view.choices.FormatIndex = *FindFormat(format);
    RunToEnd();
  }
  for (const char* out : {"scan.jpg", "scan.png", "scan.webp", "nscan.tif", "scan.avif", "scan.jxl"}) {
    SCOPED_TRACE(out);
    auto tags = ExifTool(dir.File(out));
    EXPECT_EQ(tags["IFD0:Artist"], "A");
    EXPECT_EQ(tags["IFD0:Copyright"], "C");
    EXPECT_EQ(tags["IFD0:ImageDescription"], "D");
    EXPECT_EQ(tags["IFD0:Software"], "S");
    EXPECT_EQ(tags["IFD0:ModifyDate"], "2024:05:06 07:08:09");
    EXPECT_EQ(tags["IFD0:Make"], "Kamera");
    EXPECT_EQ(tags["IFD0:Model"], "M");
    EXPECT_EQ(tags["IFD0:XResolution"], "300");
    EXPECT_EQ(tags["IFD0:ResolutionUnit"], "2");
    EXPECT_EQ(tags["IFD0:XPTitle"], "xp-title");
  }
}

// The largest channel difference between two pictures of the same size.
int Worst(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  int worst = 0;
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x)
      for (int c = 0; c < 24; c += 8)
        worst = std::max(worst, std::abs(int(a.PixelBGRA(x, y) >> c & 0xFF) - int(b.PixelBGRA(x, y) >> c & 0xFF)));
  return worst;
}

// Colours that a profile-less or damaged-profile file still tells: a DCF camera JPEG that says
// Adobe RGB by EXIF (ColorSpace uncalibrated, InteropIndex "R03") is converted as Adobe RGB;
// a profile whose header gives the wrong length, which libpng refuses, has the pixels converted
// as without Keep metadata, and the report says so.
TEST_F(PhotoWorkerTest, ColoursOfProfilesNotWritten) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl)";
  const TBitmap pattern = MakePattern(32, 24);
  WriteJpeg(dir.File("base.jpg"), pattern, {});
  const std::string command = "exiftool -q -o " + test::Quote(dir.File("dcf.jpg")) +
                              " -ColorSpace=Uncalibrated -InteropIndex=R03 " + test::Quote(dir.File("base.jpg")) + " 2>&1";
  ASSERT_EQ(test::CommandOutput(command), "") << command;
  std::string damaged = AdobeRgbProfile();
  const uint32_t shorter = static_cast<uint32_t>(damaged.size() - 2);  // as the Galaxy S24 FE's says
  for (int i = 0; i < 4; ++i) damaged[i] = static_cast<char>(shorter >> (24 - 8 * i));
  WriteJpeg(dir.File("phone.jpg"), pattern, {"", damaged, ""});
  // What the JPEG decodes to, converted from Adobe RGB by LittleCMS.
  TBitmap reference = Load(dir.File("base.jpg"));
  ASSERT_TRUE(ConvertToSrgb(reference, AdobeRgbProfile()));
  std::map<std::string, std::string> warnings;
  view.onCompleted = [&](const TZuPicConverterThread& worker) { warnings[worker.FileName] = worker.Warning; };
  view.files = {dir.File("dcf.jpg"), dir.File("phone.jpg")};
  view.choices.FormatIndex = fmtPng;
  RunToEnd();
  EXPECT_LE(Worst(Load(dir.File("dcf.png")), reference), 1);
  EXPECT_LE(Worst(Load(dir.File("phone.png")), reference), 1);
  EXPECT_EQ(warnings[dir.File("phone.jpg")], "");
  std::filesystem::rename(dir.File("phone.png"), dir.File("default.png"));
  view.choices.Extras.KeepMetadata = true;
  std::filesystem::remove(dir.File("dcf.png"));
  RunToEnd();
  // Kept, the DCF file's pixels stay and its colours travel in the Adobe RGB profile.
  EXPECT_TRUE(SamePicture(Load(dir.File("dcf.png")), Load(dir.File("base.jpg"))));
  EXPECT_EQ(ExifTool(dir.File("dcf.png"))["ICC_Profile:ProfileDescription"], "Adobe RGB (1998)");
  EXPECT_TRUE(SamePicture(Load(dir.File("phone.png")), Load(dir.File("default.png"))));
  EXPECT_EQ(ExifTool(dir.File("phone.png")).count("ICC_Profile:ProfileDescription"), 0u);
  EXPECT_EQ(warnings[dir.File("phone.jpg")], kProfileNotWrittenText);
  EXPECT_EQ(view.results[dir.File("phone.jpg")], crSaved);
}

// Transposing a picture that is not turned first keeps its tag true: the written file is shown
// as the upright picture transposed, exactly as when it was turned first.
TEST_F(PhotoWorkerTest, TransposedWithoutTurnMapsTheOrientation) {
  view.files = {CameraJpeg("cam.jpg")};
  view.choices.FormatIndex = fmtPng;
  view.choices.OperationIndex = opRotate;
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();
  std::filesystem::rename(dir.File("cam.png"), dir.File("turned.png"));
  view.choices.Extras.AutoOrient = false;
  RunToEnd();
  TBitmap turned, kept;
  TPictureMetadata turnedTags, keptTags;
  ASSERT_TRUE(LoadPictureFile(dir.File("turned.png"), turned, &turnedTags));
  ASSERT_TRUE(LoadPictureFile(dir.File("cam.png"), kept, &keptTags));
  EXPECT_EQ(ExifOrientation(turnedTags.Exif), 1);
  EXPECT_EQ(ExifOrientation(keptTags.Exif), 8);  // 6 (turn right) seen through the diagonal
  EXPECT_NE(keptTags.Xmp.find("tiff:Orientation=\"8\""), std::string::npos);
  EXPECT_TRUE(SamePicture(Turned(kept, ExifOrientation(keptTags.Exif)), turned));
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

// --file-time=taken: each output gets the time its photo was taken, with the EXIF offset and
// fraction; without an offset the camera's clock counts as local time; a file without a capture
// time keeps what --keep-dates gives it.
TEST_F(PhotoWorkerTest, FileTimeTakenGivesTheCaptureTime) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool is absent (libimage-exiftool-perl)";
  WriteJpeg(dir.File("base.jpg"), MakePattern(32, 24), {});
  const std::string base = test::Quote(dir.File("base.jpg"));
  for (const auto& [name, tags] :
       {std::pair{"offset.jpg", "-DateTimeOriginal='2024:05:06 07:08:09' -OffsetTimeOriginal=+02:00 -SubSecTimeOriginal=25"},
        std::pair{"local.jpg", "-DateTimeOriginal='2024:05:06 07:08:09'"}}) {
    const std::string command = "exiftool -q -o " + test::Quote(dir.File(name)) + " " + tags + " " + base + " 2>&1";
    ASSERT_EQ(test::CommandOutput(command), "") << command;
  }
  const timespec old[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  for (const char* name : {"offset.jpg", "local.jpg", "base.jpg"})
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File(name).c_str(), old, 0), 0);
  view.files = {dir.File("offset.jpg"), dir.File("local.jpg"), dir.File("base.jpg")};
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.FileTimeTaken = true;
  RunToEnd();
  auto modified = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat(dir.File(name).c_str(), &st), 0) << name;
    return st.st_mtim;
  };
  // 07:08:09 at +02:00 is 05:08:09 UTC.
  EXPECT_EQ(modified("offset.png").tv_sec, 1714972089);
  EXPECT_EQ(modified("offset.png").tv_nsec, 250000000);
  std::tm local{};
  local.tm_year = 124, local.tm_mon = 4, local.tm_mday = 6, local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 9;
  local.tm_isdst = -1;
  EXPECT_EQ(modified("local.png").tv_sec, mktime(&local));
  EXPECT_NE(modified("base.png").tv_sec, old[1].tv_sec);  // no capture time: written now
  view.choices.Extras.KeepDates = true;
  std::filesystem::remove(dir.File("base.png"));
  RunToEnd();
  EXPECT_EQ(modified("base.png").tv_sec, old[1].tv_sec);  // and with --keep-dates, the source's
}

}  // namespace
}  // namespace kavlo
