// SPDX-License-Identifier: GPL-3.0-or-later
// Which profiles count as sRGB, and what converting through the others gives.
#include "imaging/colour_profile.h"

#include <gtest/gtest.h>

#include "common/icc_fixture.h"
#include "common/test_support.h"

namespace kavlo {
namespace {

using test::kSrgbPrimaries;
using test::RgbProfile;

// sRGB is told by colorants and curves: the name counts for nothing either way.
TEST(ColourProfileTest, SrgbIsToldByContentNotByName) {
  cmsCIExyYTRIPLE nudged = kSrgbPrimaries;
  nudged.Red.x += 0.01;
  const struct {
    const char* name;
    std::string icc;
    bool srgb;
  } cases[] = {
      {"LittleCMS's own sRGB", test::ProfileBytes(cmsCreate_sRGBProfile(), "sRGB built-in"), true},
      {"sRGB under another name", RgbProfile("Monitor", kSrgbPrimaries), true},
      {"linear light called sRGB", RgbProfile("Linear sRGB", kSrgbPrimaries, cmsBuildGamma(nullptr, 1.0)), false},
      {"gamma 2.2 called sRGB", RgbProfile("sRGB 2.2", kSrgbPrimaries, cmsBuildGamma(nullptr, 2.2)), false},
      {"red primary moved", RgbProfile("sRGB IEC61966-2.1", nudged), false},
      {"Wide gamut", test::WideGamutProfile(), false},
      {"grey profile", test::GreyProfile("sRGB grey"), false},
      {"not a profile", std::string(200, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSrgbProfile(c.icc), c.srgb) << c.name;
}

// The profile cameras and Photoshop embed (HP/Microsoft, 3144 bytes), taken from a test-suite file.
TEST(ColourProfileTest, HewlettPackardProfileIsSrgb) {
  KAVLO_REQUIRE_TESTDATA();
  const auto jpeg = test::ReadBytes(test::TestDataDir() / "jpeg/jpeg-decoder/crashtest/imagetestsuite/2c9e7a1805f8b47630bbb83d21bf8222.jpg");
  const std::string bytes(jpeg.begin(), jpeg.end());
  const size_t at = bytes.find("ICC_PROFILE");
  ASSERT_NE(at, std::string::npos);
  // One APP2 marker: its length before the signature, then sequence number and count.
  const size_t length = (static_cast<uint8_t>(bytes[at - 2]) << 8) | static_cast<uint8_t>(bytes[at - 1]);
  const std::string icc = bytes.substr(at + 14, length - 16);
  ASSERT_EQ(icc.size(), 3144u);
  EXPECT_TRUE(IsSrgbProfile(icc));
  TBitmap picture = test::MakePattern(8, 8);
  EXPECT_FALSE(ConvertToSrgb(picture, icc));
}

// A converted picture is LittleCMS's own transform of it, pixel for pixel; sRGB is left alone.
TEST(ColourProfileTest, ConvertsOnlyWhatIsNotSrgb) {
  const std::string wide = test::WideGamutProfile();
  const TBitmap pattern = test::MakePattern(16, 8);
  TBitmap picture = test::MakePattern(16, 8);
  ASSERT_TRUE(ConvertToSrgb(picture, wide));
  cmsHPROFILE in = cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  TBitmap want = test::MakePattern(16, 8);
  for (int y = 0; y < want.Height(); ++y) cmsDoTransform(t, want.ScanLine(y), want.ScanLine(y), want.Width());
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  EXPECT_TRUE(test::SamePicture(picture, want));
  EXPECT_FALSE(test::SamePicture(picture, pattern));

  picture = test::MakePattern(16, 8);
  EXPECT_FALSE(ConvertToSrgb(picture, RgbProfile("Monitor", kSrgbPrimaries)));
  EXPECT_TRUE(test::SamePicture(picture, pattern));
}

// A grey picture read as RGB (PNG, TIFF and JPEG XL readers give three equal channels) takes
// its grey profile: every pixel becomes what LittleCMS makes of its grey level, alpha kept.
TEST(ColourProfileTest, GreyProfileAppliesToGreyReadAsRgb) {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  const std::string grey = test::ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), linear), "Gray 1.0");
  cmsFreeToneCurve(linear);
  cmsHPROFILE in = cmsOpenProfileFromMem(grey.data(), static_cast<cmsUInt32Number>(grey.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_GRAY_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  for (const TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t g = static_cast<uint32_t>(16 * y + x);
        picture.SetPixelBGRA(x, y, (x + 100u) << 24 | g << 16 | g << 8 | g);
      }
    ASSERT_TRUE(ConvertToSrgb(picture, grey));
    int changed = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t g = static_cast<uint8_t>(16 * y + x);
        uint8_t want[3];
        cmsDoTransform(t, &g, want, 1);
        const uint32_t got = picture.PixelBGRA(x, y);
        EXPECT_EQ(got & 0xFFFFFF, uint32_t{want[2]} << 16 | uint32_t{want[1]} << 8 | want[0]) << int(g);
        if (format == pf32bit) {
          EXPECT_EQ(got >> 24, x + 100u);
        }
        changed += (got & 0xFF) != g;
      }
    EXPECT_GT(changed, 200);  // linear light shown in sRGB: nearly every level moves
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
}

}  // namespace
}  // namespace kavlo
