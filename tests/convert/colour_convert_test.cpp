// SPDX-License-Identifier: GPL-3.0-or-later
// Colours through the worker: a profile the output will not carry is applied to the pixels by
// default, and CMYK JPEGs come out through a CMYK profile.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <cstdio>
#include <filesystem>

#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "convert/choices.h"
#include "convert/output_place.h"
#include "convert/run_fixture.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

using test::MakePattern;

// The largest channel difference between a and b (same size, 24-bit).
int WorstDifference(const TBitmap& a, const TBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.PixelBGRA(x, y), q = b.PixelBGRA(x, y);
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
    }
  return worst;
}

// picture's colours taken from icc to sRGB by LittleCMS directly.
TBitmap Transformed(const TBitmap& picture, const std::string& icc) {
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(picture.Width(), picture.Height());
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  for (int y = 0; y < picture.Height(); ++y) cmsDoTransform(t, picture.ScanLine(y), out.ScanLine(y), picture.Width());
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  return out;
}

class ColourConvertTest : public test::RunFixture {
 protected:
  // Runs the worker on source into a folder of its own; returns the output's path.
  std::string Convert(const std::string& source, int format, const TExtras& extras) {
    const std::string folder = dir.File("out" + std::to_string(++runs_));
    view.files = {source};
    view.choices.FormatIndex = format;
    view.choices.Extras = extras;
    view.choices.Extras.OutputPlace = olFolder;
    view.choices.Extras.OutputFolder = folder;
    RunToEnd();
    const char* ext = format == fmtPng ? ".png" : format == fmtJpg ? ".jpg" : ".bmp";
    return (std::filesystem::path(folder) / std::filesystem::path(source).stem()).string() + ext;
  }

 private:
  int runs_ = 0;
};

// Whether the pixels are converted depends on whether the profile reaches the output: wide-gamut
// pixels written without their profile must be sRGB within a level of LittleCMS's conversion
// (what other converters give), and pixels written with it must stay as they are.
TEST_F(ColourConvertTest, AProfileTheOutputDropsIsAppliedToThePixels) {
  const std::string wide = test::WideGamutProfile();
  const TBitmap pattern = MakePattern(32, 16);
  const TPictureMetadata tagged{"", wide, ""};
  TPNGImage::WritePNG(pattern, dir.File("wide.png"), &tagged);
  const TBitmap want = Transformed(pattern, wide);
  ASSERT_GT(WorstDifference(want, pattern), 10);  // the gamut really moves the colours

  struct Case {
    const char* name;
    int format;
    bool keep, toSrgb, colourConvert;
    bool converted;
  };
  const Case cases[] = {
      {"plain run", fmtPng, false, false, true, true},
      {"kept, but bitmap carries no profile", fmtBmp, true, false, true, true},
      {"kept in PNG", fmtPng, true, false, true, false},
      {"kept, sRGB asked for", fmtPng, true, true, true, true},
      {"--no-colour-convert", fmtPng, false, false, false, false},
      {"--no-colour-convert --to-srgb", fmtBmp, false, true, false, true},
  };
  for (const Case& c : cases) {
    TExtras extras;
    extras.KeepMetadata = c.keep;
    extras.ToSrgb = c.toSrgb;
    extras.ColourConvert = c.colourConvert;
    const std::string output = Convert(dir.File("wide.png"), c.format, extras);
    TBitmap written;
    TPictureMetadata metadata;
    ASSERT_TRUE(LoadPictureFile(output, written, &metadata)) << c.name;
    if (c.converted) {
      EXPECT_LE(WorstDifference(written, want), 1) << c.name;
    } else {
      EXPECT_TRUE(test::SamePicture(written, pattern)) << c.name;
    }
    // A profile goes only where the pixels still need it.
    EXPECT_EQ(metadata.Icc, c.keep && !c.converted ? wide : "") << c.name;
  }
}

// With a JPEG output and kept metadata the profile goes along in the file, pixels unconverted.
TEST_F(ColourConvertTest, KeptJpegCarriesTheProfileInstead) {
  const std::string wide = test::WideGamutProfile();
  const TPictureMetadata tagged{"", wide, ""};
  TPNGImage::WritePNG(MakePattern(16, 16), dir.File("wide.png"), &tagged);
  TPNGImage::WritePNG(MakePattern(16, 16), dir.File("plain.png"));
  TExtras keep;
  keep.KeepMetadata = true;
  TBitmap kept, plain;
  TPictureMetadata metadata;
  ASSERT_TRUE(LoadPictureFile(Convert(dir.File("wide.png"), fmtJpg, keep), kept, &metadata));
  ASSERT_TRUE(LoadPictureFile(Convert(dir.File("plain.png"), fmtJpg, keep), plain));
  EXPECT_EQ(metadata.Icc, wide);
  EXPECT_TRUE(test::SamePicture(kept, plain));
}

// Pictures without a profile or with an sRGB one are written byte for byte as without the
// conversion at all.
TEST_F(ColourConvertTest, UntaggedAndSrgbPicturesAreUntouched) {
  const TBitmap pattern = MakePattern(24, 12);
  const TPictureMetadata srgb{"", test::RgbProfile("Some monitor", test::kSrgbPrimaries), ""};
  TPNGImage::WritePNG(pattern, dir.File("plain.png"));
  TPNGImage::WritePNG(pattern, dir.File("srgb.png"), &srgb);
  TExtras off;
  off.ColourConvert = false;
  for (const char* name : {"plain.png", "srgb.png"})
    for (int format : {fmtPng, fmtJpg}) {
      const auto byDefault = test::ReadBytes(Convert(dir.File(name), format, TExtras{}));
      EXPECT_EQ(byDefault, test::ReadBytes(Convert(dir.File(name), format, off))) << name << " " << format;
    }
}

// A photo with the HP/Microsoft sRGB profile (which libpng refuses as "known incorrect") keeps
// its metadata in a PNG: the profile becomes the sRGB chunk, and the pixels are untouched.
TEST_F(ColourConvertTest, CameraSrgbProfileGivesAPng) {
  KAVLO_REQUIRE_TESTDATA();
  const std::string source =
      (test::TestDataDir() / "jpeg/jpeg-decoder/crashtest/imagetestsuite/2c9e7a1805f8b47630bbb83d21bf8222.jpg").string();
  TBitmap plain;
  ASSERT_TRUE(LoadPictureFile(source, plain));
  TExtras keep;
  keep.KeepMetadata = true;
  const std::string output = Convert(source, fmtPng, keep);
  TBitmap written;
  ASSERT_TRUE(LoadPictureFile(output, written)) << "no PNG written";
  EXPECT_TRUE(test::SamePicture(written, plain));
  const auto bytes = test::ReadBytes(output);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("sRGB"), std::string::npos);
  EXPECT_EQ(text.find("iCCP"), std::string::npos);
}

// ---- CMYK JPEGs ----

constexpr const char* kGhostscriptProfiles = "/usr/share/color/icc/ghostscript/";

// Four flat 16x16 blocks of the given CMYK colours (0..255 ink), written as Adobe does: inverted,
// with its marker, and with icc embedded when given. Flat 8x8 blocks decode exactly at quality 100.
void WriteCmykJpeg(const std::string& path, const uint8_t (*inks)[4], const std::string& icc) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&c, f);
  c.image_width = 64;
  c.image_height = 16;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (!icc.empty())
    jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned>(icc.size()));
  uint8_t row[64 * 4];
  for (int x = 0; x < 64; ++x)
    for (int k = 0; k < 4; ++k) row[x * 4 + k] = static_cast<uint8_t>(255 - inks[x / 16][k]);
  JSAMPROW rows[1] = {row};
  for (int y = 0; y < 16; ++y) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(CmykJpegTest, ConvertedThroughItsOwnProfileOrTheStandardOne) {
  const std::string dirName = kGhostscriptProfiles;
  if (!std::filesystem::exists(dirName + "default_cmyk.icc") || !std::filesystem::exists(dirName + "ps_cmyk.icc"))
    GTEST_SKIP() << "ghostscript's CMYK profiles are absent (libgs-common)";
  const auto fileBytes = [](const std::string& p) {
    const auto b = test::ReadBytes(p);
    return std::string(b.begin(), b.end());
  };
  const uint8_t inks[4][4] = {{200, 30, 0, 0}, {0, 180, 160, 20}, {40, 40, 40, 100}, {0, 0, 0, 0}};
  test::TempDir dir;
  for (const char* name : {"ps_cmyk.icc", ""}) {
    const std::string embedded = *name ? fileBytes(dirName + name) : "";
    const std::string expectedProfile = *name ? embedded : fileBytes(dirName + "default_cmyk.icc");
    WriteCmykJpeg(dir.File("cmyk.jpg"), inks, embedded);
    TBitmap picture;
    ASSERT_TRUE(LoadPictureFile(dir.File("cmyk.jpg"), picture));
    cmsHPROFILE in = cmsOpenProfileFromMem(expectedProfile.data(), static_cast<cmsUInt32Number>(expectedProfile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    int worst = 0, worstPlain = 0;
    for (int block = 0; block < 4; ++block) {
      uint8_t want[3];
      cmsDoTransform(t, inks[block], want, 1);
      const uint32_t got = picture.PixelBGRA(block * 16 + 5, 7);
      // What the plain ink formula gives, which a profile must improve on.
      const int white = 255 - inks[block][3];
      const int plain[3] = {(255 - inks[block][2]) * white / 255, (255 - inks[block][1]) * white / 255,
                            (255 - inks[block][0]) * white / 255};
      for (int ch = 0; ch < 3; ++ch) {
        const int have = int(got >> (8 * ch) & 0xFF);
        worst = std::max(worst, std::abs(have - want[ch]));
        worstPlain = std::max(worstPlain, std::abs(plain[ch] - want[ch]));
      }
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    EXPECT_LE(worst, 2) << (*name ? name : "no profile");
    EXPECT_GT(worstPlain, 10) << "the fixture does not tell a profile from the plain formula";
  }
}

}  // namespace
}  // namespace kavlo
