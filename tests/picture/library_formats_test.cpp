// SPDX-License-Identifier: GPL-3.0-or-later
// The readers and writers over libwebp, libtiff, giflib and libheif: every layout of the fixtures
// (made with Debian's own tools by fixtures/make_fixtures.sh) read pixel for pixel against the
// reference decoder's output kept beside it, the first frame or page of animations and
// multi-page files, damaged and cut files refused cleanly, written files read back by us and by
// the reference tools, and the choice of reader by content.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/cmyk_profile.h"
#include "picture/gif_files.h"
#include "picture/heif_files.h"
#include "picture/picture_files.h"
#include "picture/tiff_files.h"
#include "picture/webp_files.h"
#include "platform/exception.h"

#include <tiffio.h>

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;


// A PAM file as the reference tools write it: RGB or RGB_ALPHA, 8 bits.
struct TPam {
  int Width = 0, Height = 0, Depth = 0;
  std::vector<uint8_t> Pixels;
  uint32_t At(int x, int y) const {  // 0xAARRGGBB, alpha 255 without an alpha plane
    const uint8_t* p = &Pixels[(size_t(y) * Width + x) * Depth];
    const uint32_t a = Depth == 4 ? p[3] : 255;
    return a << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

TPam ReadPam(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t end = text.find("ENDHDR\n");
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) throw std::runtime_error("not a PAM file: " + path.string());
  std::istringstream header(text.substr(3, end - 3));
  TPam pam;
  std::string key;
  int maxval = 0;
  while (header >> key) {
    if (key == "WIDTH") {
      header >> pam.Width;
    } else if (key == "HEIGHT") {
      header >> pam.Height;
    } else if (key == "DEPTH") {
      header >> pam.Depth;
    } else if (key == "MAXVAL") {
      header >> maxval;
    } else {
      std::getline(header, key);
    }
  }
  if (maxval != 255) throw std::runtime_error("not 8-bit: " + path.string());
  // A one-plane (grey) file is widened to RGB.
  const size_t count = size_t(pam.Width) * pam.Height;
  std::vector<uint8_t> data(bytes.begin() + end + 7, bytes.end());
  if (data.size() < count * pam.Depth) throw std::runtime_error("short PAM file: " + path.string());
  if (pam.Depth == 1) {
    for (size_t i = 0; i < count; ++i) pam.Pixels.insert(pam.Pixels.end(), {data[i], data[i], data[i]});
    pam.Depth = 3;
  } else {
    pam.Pixels = std::move(data);
  }
  return pam;
}

// The largest difference of any channel; only alpha counts where both pixels are fully
// transparent (encoders may change the colour nobody sees there).
int ChannelDifference(uint32_t a, uint32_t b) {
  if ((a >> 24) == 0 && (b >> 24) == 0) a = b = 0;
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
  return worst;
}

// Alpha is compared only when the picture has it.
int WorstDifference(const TBitmap& picture, const TPam& reference) {
  EXPECT_EQ(picture.Width(), reference.Width);
  EXPECT_EQ(picture.Height(), reference.Height);
  if (picture.Width() != reference.Width || picture.Height() != reference.Height) return 256;
  int worst = 0;
  for (int y = 0; y < reference.Height; ++y)
    for (int x = 0; x < reference.Width; ++x) {
      uint32_t ours = picture.PixelBGRA(x, y);
      uint32_t theirs = reference.At(x, y);
      if (picture.PixelFormat() != pf32bit) ours |= 0xFF000000u;
      worst = std::max(worst, ChannelDifference(ours, theirs));
    }
  return worst;
}

// CMYK files are shown through the standard press profile, as CMYK JPEGs are: the reference's
// colours are what LittleCMS makes of the file's own inks (read with libtiff, in 8 bits),
// relative colorimetric; its alpha stays as the reference decoder gives it.
void ThroughPressProfile(const fs::path& file, TPam& reference) {
  const std::string& press = StandardCmykProfile();
  if (press.empty()) return;  // then the plain ink formula, as the reference decoder has it
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t bits = 8, samples = 4;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  cmsHPROFILE in = cmsOpenProfileFromMem(press.data(), static_cast<cmsUInt32Number>(press.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(tif)));
  std::vector<uint8_t> inks(size_t(reference.Width) * 4), rgb(size_t(reference.Width) * 3);
  for (int y = 0; y < reference.Height; ++y) {
    ASSERT_GE(TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 0);
    for (int x = 0; x < reference.Width; ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t at = size_t(x) * samples + c;
        uint16_t v16 = 0;
        if (bits == 16) std::memcpy(&v16, &line[at * 2], 2);
        inks[size_t(x) * 4 + c] = bits == 16 ? static_cast<uint8_t>((v16 * 255u + 32767) / 65535) : line[at];
      }
    cmsDoTransform(t, inks.data(), rgb.data(), static_cast<cmsUInt32Number>(reference.Width));
    for (int x = 0; x < reference.Width; ++x)
      std::memcpy(&reference.Pixels[(size_t(y) * reference.Width + x) * reference.Depth], &rgb[size_t(x) * 3], 3);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  TIFFClose(tif);
}

// A CMYK press profile of our own, unlike the standard one: a warm paper and inks that print
// a little weak, as a lookup table from CMYK to L*a*b*.
std::string WarmPressProfile() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // Version 2: its lut16 table needs no curves around the grid.
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        double ink[4];
        for (int i = 0; i < 4; ++i) ink[i] = 0.8 * in[i] / 65535.0;
        const double rgb[3] = {0.98 * (1 - ink[0]) * (1 - ink[3]), 0.95 * (1 - ink[1]) * (1 - ink[3]),
                               0.85 * (1 - ink[2]) * (1 - ink[3])};
        cmsCIELab l;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &l, 1);
        cmsFloat2LabEncoded(out, &l);
        return 1;
      },
      toLab, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  return bytes;
}

// A CMYK TIFF is shown through its own profile: within a level of LittleCMS through it, and
// not as the standard press or the plain ink formula would show it.
TEST(TiffColour, CmykTakesItsOwnProfile) {
  test::TempDir dir;
  const std::string profile = WarmPressProfile();
  const std::string path = dir.File("press.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const int w = 32, h = 24;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  std::vector<uint8_t> inks(size_t(w) * h * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<uint8_t>((i * 37) % 256);
  for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, &inks[size_t(y) * w * 4], static_cast<uint32_t>(y), 0);
  TIFFClose(tif);

  TBitmap picture;
  ASSERT_TRUE(LoadPictureFile(path, picture));
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  int worst = 0, formulaWorst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* ink = &inks[(size_t(y) * w + x) * 4];
      uint8_t want[3];
      cmsDoTransform(t, ink, want, 1);
      const uint32_t got = picture.PixelBGRA(x, y);
      for (int c = 0; c < 3; ++c) {
        const int ours = int(got >> (8 * c) & 0xFF);
        worst = std::max(worst, std::abs(ours - want[c]));
        const int formula = (255 - ink[2 - c]) * (255 - ink[3]) / 255;
        formulaWorst = std::max(formulaWorst, std::abs(ours - formula));
      }
    }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  EXPECT_LE(worst, 1);
  EXPECT_GT(formulaWorst, 20);
}

struct TLayout {
  const char* File;
  TPixelFormat Format;
  // 0 for lossless files; lossy ones within the decoders' own rounding. 16-bit samples are
  // rounded as libpng's png_set_scale_16 does, ImageMagick's reference one level lower at times;
  // libtiff truncates 16-bit colour map entries where ImageMagick rounds them; premultiplied
  // colours come back within the rounding of dividing by a small alpha. L*a*b* files are
  // compared with the colours they were made from: 8-bit steps of L*, a* and b* move sRGB by up to 3.
  int Tolerance;
  // The first half holds a readable page: the whole first page of a two-page file, or a palette
  // file whose colour map is cut off (libtiff then reads it as grey).
  bool HalfMayRead = false;
};

class FixtureLayouts : public ::testing::TestWithParam<TLayout> {};

TEST_P(FixtureLayouts, ReadLikeTheReferenceDecoder) {
  const TLayout& layout = GetParam();
  const fs::path file = test::PictureFixture(layout.File);
  TBitmap picture;
  ASSERT_TRUE(LoadPictureFile(file.string(), picture));
  EXPECT_EQ(picture.PixelFormat(), layout.Format);
  TPam reference = ReadPam(fs::path(file).replace_extension(".ref.pam"));
  if (std::string(layout.File).find("cmyk") != std::string::npos) ThroughPressProfile(file, reference);
  EXPECT_LE(WorstDifference(picture, reference), layout.Tolerance);
}

// Every prefix of a file either reads or throws Exception; half of one never reads.
TEST_P(FixtureLayouts, CutFilesFailCleanly) {
  const std::vector<uint8_t> bytes = ReadBytes(test::PictureFixture(GetParam().File));
  const TPictureFormat* format = PictureFormatOfName(GetParam().File);
  ASSERT_NE(format, nullptr);
  for (size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    TBitmap picture;
    bool read = true;
    try {
      TLoadRequest request;
      format->Load(bytes.data(), size, picture, request);
    } catch (const Exception&) {
      read = false;
      EXPECT_TRUE(picture.Empty());
    }
    if (size == bytes.size() / 2 && !GetParam().HalfMayRead) {
      EXPECT_FALSE(read);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Library, FixtureLayouts,
    ::testing::Values(
        TLayout{"webp_lossless_rgb.webp", pf24bit, 0}, TLayout{"webp_lossless_rgba.webp", pf32bit, 0},
        TLayout{"webp_lossy_rgb.webp", pf24bit, 0}, TLayout{"webp_lossy_rgba.webp", pf32bit, 0},
        TLayout{"webp_animated.webp", pf24bit, 0}, TLayout{"webp_metadata.webp", pf24bit, 0},
        TLayout{"tiff_rgb8_none.tif", pf24bit, 0}, TLayout{"tiff_rgb8_lzw_predictor.tif", pf24bit, 0},
        TLayout{"tiff_rgb8_tiled_zip.tif", pf24bit, 0}, TLayout{"tiff_rgb8_planar_packbits.tif", pf24bit, 0},
        TLayout{"tiff_rgb16_zip.tif", pf24bit, 1}, TLayout{"tiff_grey8_lzw.tif", pf24bit, 0},
        TLayout{"tiff_bilevel_g4.tif", pf24bit, 0}, TLayout{"tiff_palette8_lzw.tif", pf24bit, 0, true},
        TLayout{"tiff_palette4_none.tif", pf24bit, 1},
        TLayout{"tiff_cmyk8_zip.tif", pf24bit, 1}, TLayout{"tiff_ycbcr_jpeg.tif", pf24bit, 2},
        TLayout{"tiff_rgba8_zip.tif", pf32bit, 0}, TLayout{"tiff_rgba8_premultiplied_lzw.tif", pf32bit, 2}, TLayout{"tiff_two_pages.tif", pf24bit, 0, true},
        TLayout{"tiff_cmyk16_zip.tif", pf24bit, 1}, TLayout{"tiff_cmyka8_zip.tif", pf32bit, 1},
        TLayout{"tiff_cmyka16_lzw.tif", pf32bit, 1}, TLayout{"tiff_lab8_zip.tif", pf24bit, 3},
        TLayout{"tiff_lab16_none.tif", pf24bit, 1}, TLayout{"tiff_rgba16_tiled_zip.tif", pf32bit, 1},
        TLayout{"tiff_rgba8_planar_lzw.tif", pf32bit, 0},
        TLayout{"heic_rgb.heic", pf24bit, 0}, TLayout{"heic_rgba.heic", pf32bit, 0},
        TLayout{"avif_rgb.avif", pf24bit, 0}, TLayout{"avif_rgba.avif", pf32bit, 0}),
    [](const ::testing::TestParamInfo<TLayout>& info) {
      std::string name = info.param.File;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The GIF fixtures are described as text in make_fixtures.sh; their pixels are stated here.
TEST(GifReader, PlainFrameIsTheWholePicture) {
  TBitmap picture;
  LoadGIFFile(test::PictureFixture("gif_plain.gif").string(), picture);
  ASSERT_EQ(picture.PixelFormat(), pf24bit);
  ASSERT_EQ(picture.Width(), 5);
  ASSERT_EQ(picture.Height(), 3);
  const char* rows[3] = {"RGBKR", "GBKRG", "BKRGB"};
  const auto colour = [](char c) -> uint32_t {
    return c == 'R' ? 0xFF0000u : c == 'G' ? 0x00FF00u : c == 'B' ? 0x0000FFu : 0x0A141Eu;
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(picture.PixelBGRA(x, y), colour(rows[y][x])) << x << "," << y;
}

TEST(GifReader, FirstFrameOnTheScreenWithTransparency) {
  TBitmap picture;
  LoadGIFFile(test::PictureFixture("gif_animated_transparent.gif").string(), picture);
  ASSERT_EQ(picture.PixelFormat(), pf32bit);
  ASSERT_EQ(picture.Width(), 7);
  ASSERT_EQ(picture.Height(), 9);
  // The 3x6 interlaced frame at (2,1); K is the transparent colour; the rest of the screen is
  // transparent too, and the all-red second frame does not show.
  const char* frame[6] = {"RGB", "KKR", "GKB", "RRR", "BBK", "GGG"};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 7; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 7;
      const char c = inside ? frame[y - 1][x - 2] : 'K';
      const uint32_t pixel = picture.PixelBGRA(x, y);
      if (c == 'K') {
        EXPECT_EQ(pixel >> 24, 0u);
      } else {
        EXPECT_EQ(pixel, 0xFF000000u | (c == 'R' ? 0xFF0000u : c == 'G' ? 0x00FF00u : 0x0000FFu));
      }
    }
}

// 10-bit HEIF samples are rounded to the nearest 8-bit level, as 16-bit PNG and TIFF samples
// are. heif-convert's reference holds the 10-bit samples shifted up by 6 in a 16-bit PAM file.
TEST(HeifReader, DeepSamplesAreRoundedNotCut) {
  for (const char* name : {"heic_rgb10", "heic_rgba10"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(test::PictureFixture(std::string(name) + ".ref16.pam"));
    const std::string text(bytes.begin(), bytes.end());
    const size_t start = text.find("ENDHDR\n") + 7;
    const int depth = text.find("DEPTH 4") != std::string::npos ? 4 : 3;
    ASSERT_NE(text.find("MAXVAL 65535"), std::string::npos);
    TBitmap picture;
    ASSERT_TRUE(LoadPictureFile(test::PictureFixture(std::string(name) + ".heic").string(), picture));
    ASSERT_EQ(picture.PixelFormat(), depth == 4 ? pf32bit : pf24bit);
    ASSERT_EQ(bytes.size(), start + size_t(picture.Width()) * picture.Height() * depth * 2);
    int wrong = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        const uint32_t ours = picture.PixelBGRA(x, y);
        const uint8_t* p = &bytes[start + (size_t(y) * picture.Width() + x) * depth * 2];
        for (int c = 0; c < depth; ++c) {
          const unsigned sample = (p[2 * c] << 8 | p[2 * c + 1]) >> 6;
          const unsigned expected = (sample * 255 + 511) / 1023;
          const unsigned got = (ours >> (c == 3 ? 24 : 16 - 8 * c)) & 255;
          wrong += got != expected;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A damaged AV1 stream that makes Debian 12's dav1d crash a thread of its own: the reader must
// refuse it, never take the process down with it.
TEST(HeifReader, DamagedAv1StreamIsRefused) {
  const std::vector<uint8_t> bytes = ReadBytes(test::PictureFixture("avif_damaged_av1.avif"));
  TBitmap picture;
  EXPECT_THROW(LoadHEIFFromBuffer(bytes.data(), bytes.size(), picture), Exception);
  EXPECT_TRUE(picture.Empty());
}

TEST(WebPReader, HandsOverExifAndIcc) {
  TBitmap picture;
  TPictureMetadata metadata;
  LoadWebPFile(test::PictureFixture("webp_metadata.webp").string(), picture, &metadata);
  EXPECT_EQ(metadata.Exif, std::string("II*\0\10\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(metadata.Icc, "not really an ICC profile");
  EXPECT_EQ(metadata.Xmp, "");
}

// Damaged headers and sizes past the cap are refused before anything is decoded.
TEST(LibraryReaders, RefuseGarbageAndOversizedHeaders) {
  const std::vector<uint8_t> junk(64, 0x5A);
  TBitmap picture;
  EXPECT_THROW(LoadWebPFromBuffer(junk.data(), junk.size(), picture), Exception);
  EXPECT_THROW(LoadTIFFFromBuffer(junk.data(), junk.size(), picture), Exception);
  EXPECT_THROW(LoadGIFFromBuffer(junk.data(), junk.size(), picture), Exception);
  EXPECT_THROW(LoadHEIFFromBuffer(junk.data(), junk.size(), picture), Exception);

  // A GIF screen of 65535 x 65535 is past the picture cap, whatever the frame holds.
  std::vector<uint8_t> gif = ReadBytes(test::PictureFixture("gif_plain.gif"));
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
  try {
    LoadGIFFromBuffer(gif.data(), gif.size(), picture);
    ADD_FAILURE() << "read a picture past the cap";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough memory");
  }
  // A TIFF claiming 65535 x 65535 pixels.
  std::vector<uint8_t> tiff = ReadBytes(test::PictureFixture("tiff_rgb8_lzw_predictor.tif"));
  TBitmap reference;
  LoadTIFFFromBuffer(tiff.data(), tiff.size(), reference);
  bool patched = false;
  // Entries of the first directory: tag 256 (width) and 257 (length), type SHORT or LONG.
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
  const size_t entries = tiff[ifd] | tiff[ifd + 1] << 8;
  for (size_t i = 0; i < entries; ++i) {
    uint8_t* e = &tiff[ifd + 2 + 12 * i];
    const int tag = e[0] | e[1] << 8;
    if (tag == 256 || tag == 257) e[8] = e[9] = 0xFF, patched = true;
  }
  ASSERT_TRUE(patched);
  try {
    LoadTIFFFromBuffer(tiff.data(), tiff.size(), picture);
    ADD_FAILURE() << "read a picture past the cap";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough memory");
  }
  EXPECT_TRUE(picture.Empty());
}

// Each layout with its first strip or tile half overwritten (libtiff's tools report every one):
// refused whichever way libtiff reads it, with the reason, and the bitmap left as it was.
TEST(TiffReader, DamagedLayoutsAreRefused) {
  const char* const layouts[] = {"grey8_lzw",     "palette8_lzw",      "rgb16_zip",
                                 "rgb8_tiled_zip", "rgb8_planar_packbits", "ycbcr_jpeg",
                                 "cmyk8_zip",     "rgb8_lzw_predictor", "rgba8_zip",
                                 "rgba8_premultiplied_lzw", "cmyk16_zip",     "cmyka8_zip",
                                 "lab8_zip",      "rgba16_tiled_zip"};
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    TBitmap picture;
    picture.SetSize(2, 2);
    EXPECT_FALSE(LoadPictureFile(test::PictureFixture(std::string("damaged_tiff_") + layout + ".tif").string(), picture));
    EXPECT_EQ(LoadFailureReason().rfind("TIFF: damaged data", 0), 0u) << LoadFailureReason();
    EXPECT_EQ(picture.Width(), 2);
  }
  TBitmap picture;
  EXPECT_TRUE(LoadPictureFile(test::PictureFixture("tiff_grey8_lzw.tif").string(), picture));
  EXPECT_EQ(LoadFailureReason(), "");
}

// A one-strip 4x2 TIFF written by libtiff with the given samples.
std::vector<uint8_t> SmallTiff(const TempDir& dir, uint16_t bits, uint16_t format,
                               uint16_t compression = COMPRESSION_NONE) {
  const std::string file = dir.File("small.tif");
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  const std::vector<uint8_t> strip(4 * 2 * bits / 8, 0);
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  return ReadBytes(file);
}

TEST(TiffReader, RefusalsSayWhy) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // Compressed: libtiff would mend the byte count of a single uncompressed strip.
  std::vector<uint8_t> cut = SmallTiff(dir, 8, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE);
  {
    TBitmap plain;
    LoadTIFFFromBuffer(cut.data(), cut.size(), plain);  // whole, it reads
  }
  // libtiff puts the strip before the directory: a strip byte count past the end is a cut file.
  const size_t ifd = cut[4] | cut[5] << 8 | cut[6] << 16 | size_t(cut[7]) << 24;
  for (size_t i = 0, n = cut[ifd] | cut[ifd + 1] << 8; i < n; ++i) {
    uint8_t* e = &cut[ifd + 2 + 12 * i];
    if ((e[0] | e[1] << 8) == 279) e[9] = 0x10;  // 4096 bytes and more
  }
  const Case cases[] = {
      {"float32", SmallTiff(dir, 32, SAMPLEFORMAT_IEEEFP), "TIFF: unsupported layout: 32-bit float samples"},
      {"float64", SmallTiff(dir, 64, SAMPLEFORMAT_IEEEFP), "TIFF: unsupported layout: 64-bit float samples"},
      {"uint32", SmallTiff(dir, 32, SAMPLEFORMAT_UINT), "TIFF: unsupported layout: 32-bit samples"},
      {"cut", cut, "TIFF: truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap picture;
    try {
      LoadTIFFFromBuffer(c.bytes.data(), c.bytes.size(), picture);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

// ---- writers -------------------------------------------------------------------------------

TBitmap Pattern(bool alpha) {
  TBitmap picture;
  picture.SetPixelFormat(alpha ? pf32bit : pf24bit);
  picture.SetSize(23, 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 23; ++x) {
      const uint32_t a = alpha ? (x * 37 + y * 11) % 256 : 0;
      picture.SetPixelBGRA(x, y, a << 24 | uint32_t(x * 11) << 16 | uint32_t(y * 19) << 8 | uint32_t((x + y) * 5));
    }
  return picture;
}

int WorstDifference(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
  int worst = 0;
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) worst = std::max(worst, ChannelDifference(a.PixelBGRA(x, y), b.PixelBGRA(x, y)));
  return worst;
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }
int RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class LibraryWriters : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(LibraryWriters, WebPLosslessAndLossyReadBackHereAndByDwebp) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const TBitmap picture = Pattern(alpha);
    const std::string lossless = dir_.File(alpha ? "ll_a.webp" : "ll.webp");
    const std::string lossy = dir_.File(alpha ? "ly_a.webp" : "ly.webp");
    SaveWebPFile(picture, lossless, 10, true);
    SaveWebPFile(picture, lossy, 90, false);
    TBitmap back;
    LoadWebPFile(lossless, back);
    EXPECT_EQ(WorstDifference(back, picture), 0);
    LoadWebPFile(lossy, back);
    EXPECT_EQ(back.PixelFormat(), picture.PixelFormat());
    EXPECT_LE(WorstDifference(back, picture), 40);  // 4:2:0 chroma on a busy 23x13 pattern
    if (!HaveTool("dwebp")) continue;
    for (const std::string& f : {lossless, lossy}) {
      ASSERT_EQ(RunTool("dwebp -pam '" + f + "' -o '" + f + ".pam'"), 0);
      LoadWebPFile(f, back);
      EXPECT_EQ(WorstDifference(back, ReadPam(f + ".pam")), 0);
    }
  }
}

TEST_F(LibraryWriters, TiffIsLosslessAndTiffcpReadsIt) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const TBitmap picture = Pattern(alpha);
    const std::string file = dir_.File(alpha ? "a.tif" : "o.tif");
    SaveTIFFFile(picture, file);
    TBitmap back;
    LoadTIFFFile(file, back);
    EXPECT_EQ(WorstDifference(back, picture), 0);
    if (!HaveTool("tiffcp") || !HaveTool("tiffcmp")) continue;
    // libtiff's own tools decode every strip; an uncompressed copy holds the same samples.
    ASSERT_EQ(RunTool("tiffcp -c none '" + file + "' '" + file + ".plain.tif'"), 0);
    EXPECT_EQ(RunTool("tiffcmp '" + file + "' '" + file + ".plain.tif'"), 0);
    LoadTIFFFile(file + ".plain.tif", back);
    EXPECT_EQ(WorstDifference(back, picture), 0);
  }
}

// Strips of many rows compress far better than rows of one or two; a small picture is one strip.
TEST_F(LibraryWriters, TiffStripsHoldAboutAHundredKilobytes) {
  const struct {
    int width, height;
    uint32_t rows;
  } cases[] = {{1000, 100, 43}, {23, 13, 13}, {50000, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(c.width, c.height);
    const std::string file = dir_.File("s.tif");
    SaveTIFFFile(picture, file);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t rows = 0;
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFClose(tif);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(LibraryWriters, AvifReadsBackHereAndByHeifConvert) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const TBitmap picture = Pattern(alpha);
    const std::string file = dir_.File(alpha ? "a.avif" : "o.avif");
    SaveAVIFFile(picture, file, 90);
    TBitmap back;
    LoadHEIFFile(file, back);
    EXPECT_LE(WorstDifference(back, picture), 48);
    if (!HaveTool("heif-convert")) continue;
    ASSERT_EQ(RunTool("heif-convert '" + file + "' '" + file + ".png'"), 0);
    TBitmap theirs;
    ASSERT_TRUE(LoadPictureFile(file + ".png", theirs));
    EXPECT_EQ(WorstDifference(back, theirs), 0);
  }
}

// aom writes other bytes on one thread than on two or more: the writer never goes below two, so
// a file comes out the same whatever share of the processors its worker had (four was the
// encoder's default before the share).
TEST_F(LibraryWriters, AvifBytesDoNotDependOnTheThreadShare) {
  TBitmap picture;
  picture.SetSize(512, 384);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t noise = (static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u) >> 27;
      picture.SetPixelBGRA(x, y, uint32_t(x / 2 + noise) << 16 | uint32_t(y * 2 / 3 + noise) << 8 | ((x ^ y) & 0xFF));
    }
  std::vector<std::vector<uint8_t>> files;
  for (const int threads : {4, 1, 2, 9}) {
    const std::string file = dir_.File("t" + std::to_string(threads) + ".avif");
    SaveAVIFFile(picture, file, 60, nullptr, threads);
    files.push_back(ReadBytes(file));
    EXPECT_EQ(files.back(), files.front()) << threads << " threads";
  }
}

// The save chooses by extension and hands the writers the request's quality and lossless switch.
TEST_F(LibraryWriters, SavePictureFilePassesTheRequestToTheWriter) {
  const TBitmap picture = Pattern(false);
  TSaveRequest low;
  low.Quality = 10;
  ASSERT_TRUE(SavePictureFile(dir_.File("low.webp"), picture, low));
  ASSERT_TRUE(SavePictureFile(dir_.File("low.avif"), picture, low));
  ASSERT_TRUE(SavePictureFile(dir_.File("high.webp"), picture));
  ASSERT_TRUE(SavePictureFile(dir_.File("high.avif"), picture));
  EXPECT_LT(fs::file_size(dir_.File("low.webp")), fs::file_size(dir_.File("high.webp")));
  EXPECT_LT(fs::file_size(dir_.File("low.avif")), fs::file_size(dir_.File("high.avif")));
  TSaveRequest lossless;
  lossless.Lossless = true;
  ASSERT_TRUE(SavePictureFile(dir_.File("exact.webp"), picture, lossless));
  ASSERT_TRUE(SavePictureFile(dir_.File("t.tiff"), picture));
  for (const char* name : {"exact.webp", "t.tiff"}) {
    TBitmap back;
    ASSERT_TRUE(LoadPictureFile(dir_.File(name), back));
    EXPECT_EQ(WorstDifference(back, picture), 0) << name;
  }
}

TEST_F(LibraryWriters, FailuresLeaveNothingBehind) {
  TBitmap empty;
  TBitmap tooWide;
  tooWide.SetSize(20000, 1);
  const std::string missingFolder = dir_.File("absent/x.webp");
  EXPECT_FALSE(SavePictureFile(dir_.File("e.webp"), empty));
  EXPECT_FALSE(SavePictureFile(dir_.File("e.tif"), empty));
  EXPECT_FALSE(SavePictureFile(dir_.File("e.avif"), empty));
  EXPECT_FALSE(SavePictureFile(dir_.File("wide.webp"), tooWide));  // past WebP's 16383
  EXPECT_FALSE(SavePictureFile(missingFolder, Pattern(false)));
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

// ---- the reader by content -----------------------------------------------------------------

TEST(PictureKind, SignaturesOfEveryReadableFormat) {
  struct TCase {
    std::string Head;
    const char* Id;  // null: no format
  };
  const TCase cases[] = {
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"\x89PNG\r\n\x1A\n", "png"},
      {"BM....", "bmp"},
      {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), "webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), nullptr},
      {std::string("II*\0", 4), "tiff"},
      {std::string("MM\0*", 4), "tiff"},
      {"GIF89a", "gif"},
      {"GIF87a", "gif"},
      {std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), "heif"},
      {std::string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28), "avif"},
      {std::string("\0\0\0\x1C" "ftypmif1\0\0\0\0mif1avifmiaf", 28), "avif"},
      // Compatible brands count only inside the box.
      {std::string("\0\0\0\x18" "ftypmp42\0\0\0\0isommp42", 24), nullptr},
      {std::string("\0\0\0\x10" "ftypmp42\0\0\0\0avif", 20), nullptr},
      {std::string("\0\0\2\0\0\0\0\0", 8), nullptr},  // a Targa header
      {"", nullptr},
      {"\xFF\xD8", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Head);
    const TPictureFormat* format = PictureFormatOfContent(reinterpret_cast<const uint8_t*>(c.Head.data()), c.Head.size());
    EXPECT_EQ(format, c.Id ? PictureFormatById(c.Id) : nullptr) << (format ? format->Id : "none");
  }
}

TEST(PictureKind, MislabelledFilesAreReadByTheirContent) {
  TempDir dir;
  struct TCase {
    const char* Fixture;
    const char* Name;
  };
  for (const TCase& c : {TCase{"webp_lossy_rgb.webp", "from_browser.jpg"}, TCase{"tiff_rgb8_none.tif", "scan.png"},
                         TCase{"gif_plain.gif", "x.bmp"}, TCase{"heic_rgb.heic", "phone.JPG"},
                         TCase{"avif_rgb.avif", "y.webp"}, TCase{"webp_lossless_rgb.webp", "z.tga"}}) {
    SCOPED_TRACE(c.Name);
    TBitmap expected;
    ASSERT_TRUE(LoadPictureFile(test::PictureFixture(c.Fixture).string(), expected));
    WriteBytes(dir.Path() / c.Name, ReadBytes(test::PictureFixture(c.Fixture)));
    TBitmap picture;
    ASSERT_TRUE(LoadPictureFile(dir.File(c.Name), picture));
    EXPECT_EQ(WorstDifference(picture, expected), 0);
  }
  // No signature: the extension decides, and a name no reader takes reads nothing.
  WriteBytes(dir.Path() / "not_a_picture.jpg", std::vector<uint8_t>(100, 0));
  WriteBytes(dir.Path() / "webp.txt", ReadBytes(test::PictureFixture("webp_lossy_rgb.webp")));
  TBitmap picture;
  EXPECT_FALSE(LoadPictureFile(dir.File("not_a_picture.jpg"), picture));
  EXPECT_FALSE(LoadPictureFile(dir.File("webp.txt"), picture));
  EXPECT_TRUE(picture.Empty());
}

}  // namespace
}  // namespace kavlo
