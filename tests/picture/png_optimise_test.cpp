// SPDX-License-Identifier: GPL-3.0-or-later
// The optimised PNG writer: the layout each kind of picture gets, and the very pixels read back.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

// Checks that the optimised PNG writer picks the expected depth and colour type and loses no
// pixel. Picture draws a test image from a colour function, the writer saves it, HeaderOf reads
// the layout from the raw bytes without libpng, and ExpectSamePixels compares the image with what
// the reader gives back. Grey and Scatter supply colours that are repeatable from run to run.
// Further tests cover a colour profile, a 16-bit source and writing in bands.
struct THeader {
  int depth = -1, colourType = -1;
  bool trns = false;
};

THeader HeaderOf(const std::string& path) {
  const std::vector<uint8_t> b = test::ReadBytes(path);
  THeader h;
  // The signature (8 bytes) and the whole IHDR chunk (25) make 33. A shorter file keeps the -1
  // values, which match no expected layout.
  if (b.size() < 33) return h;
  // IHDR data starts at byte 16, after the signature, length and type; width and height take 8
  // bytes, so depth is byte 24 and colour type byte 25.
  h.depth = b[24];
  h.colourType = b[25];
  for (size_t at = 8; at + 12 <= b.size();) {
    const size_t length = (size_t{b[at]} << 24) | (size_t{b[at + 1]} << 16) | (size_t{b[at + 2]} << 8) | b[at + 3];
    if (std::string(reinterpret_cast<const char*>(&b[at + 4]), 4) == "tRNS") h.trns = true;
    // Length, type and checksum add 12 bytes to the chunk's data.
    at += 12 + length;
  }
  return h;
}

// Blue, green, red and alpha of a pixel, alpha 255 where the picture has none.
uint32_t PixelAt(const TBitmap& p, int x, int y) {
  const bool alpha = p.PixelFormat() == pf32bit;
  const uint8_t* s = p.ScanLine(y) + static_cast<size_t>(x) * (alpha ? 4 : 3);
  return uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16 | uint32_t{alpha ? s[3] : 255u} << 24;
}

// Compares through PixelAt, so an opaque 32-bit picture equals its 24-bit copy, while colours
// under alpha 0 still count. Differences are summed to give one failure per picture instead of one
// per pixel. The size assertions leave only this helper, and the calling test goes on.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b, const std::string& name) {
  ASSERT_EQ(a.Width(), b.Width()) << name;
  ASSERT_EQ(a.Height(), b.Height()) << name;
  int differing = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) differing += PixelAt(a, x, y) != PixelAt(b, x, y);
  EXPECT_EQ(differing, 0) << name;
}

// A picture whose pixel (x, y) is colour(x, y) as 0xAARRGGBB.
TBitmap Picture(int w, int h, TPixelFormat format, const std::function<uint32_t(int, int)>& colour) {
  TBitmap p;
  p.SetPixelFormat(format);
  p.SetSize(w, h);
  const size_t step = format == pf32bit ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p.ScanLine(y);
    for (int x = 0; x < w; ++x, row += step) {
      const uint32_t c = colour(x, y);
      row[0] = static_cast<uint8_t>(c);
      row[1] = static_cast<uint8_t>(c >> 8);
      row[2] = static_cast<uint8_t>(c >> 16);
      if (step == 4) row[3] = static_cast<uint8_t>(c >> 24);
    }
  }
  return p;
}

// The multiplication copies v into all three colour bytes: Grey(85) is 0xff555555. v must stay
// within 0 to 255, or it carries into the next channel.
uint32_t Grey(int v, int a = 255) { return uint32_t(a) << 24 | uint32_t(v) * 0x010101u; }

// A scattered choice of one of n at (x, y), so that deflate alone cannot make a layout small.
int Scatter(int x, int y, int n) {
  // Unsigned arithmetic, so the products wrap in a defined way and the pattern is the same on
  // every run. n must not be 0.
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return static_cast<int>((h ^ h >> 15) % uint32_t(n));
}

TEST(PngOptimise, EachPictureGetsItsSmallestLayoutAndTheSamePixels) {
  struct TCase {
    const char* name;
    int w, h;
    TPixelFormat format;
    std::function<uint32_t(int, int)> colour;
    int depth, colourType;
    bool trns;
  };
  // The colour functions below hold these two by reference, so they must outlive the cases.
  const TBitmap random = test::RandomPicture(64, 48, pf24bit, 7);
  const TBitmap randomAlpha = test::RandomPicture(64, 48, pf32bit, 8);
  // The greys 0, 85, 170, 255 are the exact 2-bit steps and multiples of 17 the 4-bit ones. 0,
  // 100, 200 lie on neither, so as grey they would need 8 bits, while a palette of three takes 2.
  // The grey with many alphas has 64 x 64 = 4096 combinations, too many for a palette of 256.
  const std::vector<TCase> cases = {
      {"opaque alpha, many colours",
       64, 48, pf32bit, [&](int x, int y) { return PixelAt(random, x, y) | 0xff000000u; }, 8,
       PNG_COLOR_TYPE_RGB, false},
      {"many colours with alpha", 64, 48, pf32bit, [&](int x, int y) { return PixelAt(randomAlpha, x, y); },
       8, PNG_COLOR_TYPE_RGB_ALPHA, false},
      {"black and white", 40, 30, pf24bit, [](int x, int y) { return Grey(Scatter(x, y, 2) * 255); }, 1,
       PNG_COLOR_TYPE_GRAY, false},
      {"four greys in 2 bits", 40, 30, pf24bit, [](int x, int y) { return Grey(85 * Scatter(x, y, 4)); }, 2,
       PNG_COLOR_TYPE_GRAY, false},
      {"sixteen greys in 4 bits", 40, 30, pf32bit, [](int x, int y) { return Grey(17 * Scatter(x, y, 16)); },
       4, PNG_COLOR_TYPE_GRAY, false},
      {"a grey ramp", 256, 4, pf24bit, [](int x, int y) { return Grey((x + y * 64) % 256); }, 8,
       PNG_COLOR_TYPE_GRAY, false},
      {"three greys not on the 2-bit steps", 64, 64, pf24bit, [](int x, int y) { return Grey(100 * Scatter(x, y, 3)); },
       2, PNG_COLOR_TYPE_PALETTE, false},
      {"grey with many alphas",
       64, 64, pf32bit, [](int x, int y) { return Grey(x * 4, y * 4); }, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
      {"twelve colours", 64, 64, pf24bit, [](int x, int y) { return 0x00102030u * uint32_t(Scatter(x, y, 12)); },
       4, PNG_COLOR_TYPE_PALETTE, false},
      {"200 colours, some translucent, transparent ones of two colours",
       40, 40, pf32bit,
               [](int x, int y) {
                 const int i = Scatter(x, y, 200);
                 // Even i gives invisible blue, odd i invisible red: two separate palette entries,
                 // since the colour under alpha 0 has to come back too.
                 if (i < 10) return uint32_t(i % 2 ? 0x00ff0000u : 0x000000ffu);  // alpha 0
                 // The product and remainder are worked out before the OR, so the alpha byte stays
                 // intact: i = 10 gives 0x801e3246. With the two transparent colours that makes at
                 // most 192 entries, within a palette's 256.
                 return (i < 50 ? 0x80000000u : 0xff000000u) | uint32_t(i) * 0x00030507u % 0x00ffffffu;
               },
       8, PNG_COLOR_TYPE_PALETTE, true},
  };
  test::TempDir dir;
  for (const TCase& c : cases) {
    const TBitmap picture = Picture(c.w, c.h, c.format, c.colour);
    const std::string plain = dir.File("plain.png"), optimised = dir.File("optimised.png");
    TPNGImage::WritePNG(picture, plain);
    TPNGImage::WriteOptimisedPNG(picture, optimised);
    const THeader h = HeaderOf(optimised);
    EXPECT_EQ(h.depth, c.depth) << c.name;
    EXPECT_EQ(h.colourType, c.colourType) << c.name;
    EXPECT_EQ(h.trns, c.trns) << c.name;
    // Besides having the right layout, the optimised file may not be larger than the default one.
    EXPECT_LE(test::ReadBytes(optimised).size(), test::ReadBytes(plain).size()) << c.name;
    TPNGImage back;
    back.LoadPNG(optimised);
    ExpectSamePixels(picture, back, c.name);
    // A reader of our own could share a mistake with the writer; ImageMagick is another reader.
    if (std::system("command -v compare >/dev/null 2>&1") == 0) {
      // compare prints the number of differing pixels on stderr, hence the redirection into the
      // captured output; null: discards the difference image.
      const std::string ae = test::CommandOutput("compare -metric AE " + test::Quote(plain) + " " +
                                                 test::Quote(optimised) + " null: 2>&1");
      // Only the first character is tested, because text may follow the number; a nonzero count
      // does not begin with 0.
      EXPECT_EQ(ae.substr(0, 1), "0") << c.name << ": " << ae;
    }
  }
}

TEST(PngOptimise, AColourProfileKeepsGreyPixelsInColour) {
  // A grey file must not carry an RGB profile (libpng would drop it): the pixels stay RGB, or a
  // palette, and the profile goes along.
  test::TempDir dir;
  const TPictureMetadata metadata{"", test::WideGamutProfile(), ""};
  // The same 256 grey levels that give an 8-bit grey file in the layout test, so the profile is
  // what makes the difference here.
  const TBitmap grey = Picture(256, 4, pf24bit, [](int x, int) { return Grey(x); });
  TPNGImage::WriteOptimisedPNG(grey, dir.File("p.png"), &metadata);
  EXPECT_NE(HeaderOf(dir.File("p.png")).colourType, PNG_COLOR_TYPE_GRAY);
  TPNGImage back;
  TPictureMetadata found;
  const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("p.png"));
  back.LoadPNGFromBuffer(bytes.data(), bytes.size(), &found);
  EXPECT_EQ(found.Icc, metadata.Icc);
  ExpectSamePixels(grey, back, "grey under a profile");
}

// The reference is the deep file as this reader loads it, not its 16-bit samples: PixelAt compares
// 8 bits a channel.
TEST(PngOptimise, ASixteenBitSourceReadsBackAsTheDefaultWriterGivesIt) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is absent";
  test::TempDir dir;
  const std::string deep = dir.File("deep.png");
  ASSERT_EQ(std::system(("convert -size 50x40 gradient:'#102030-#f0e0d0' -depth 16 PNG48:" + test::Quote(deep) +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  TPNGImage source;
  source.LoadPNG(deep);
  TPNGImage::WriteOptimisedPNG(source, dir.File("o.png"));
  TPNGImage back;
  back.LoadPNG(dir.File("o.png"));
  ExpectSamePixels(source, back, "16-bit source");
}

// Written a band at a time (the strip conversion's way), the file is the one a whole save gives.
TEST(PngOptimise, BandsGiveTheBytesOfAWholeSave) {
  test::TempDir dir;
  // Opaque greys on the 2-bit steps in a 32-bit picture, so the writer has to see that both alpha
  // and colour can go. A row of 33 pixels at 2 bits is 66 bits, which leaves the ninth byte partly
  // filled.
  const TBitmap picture = Picture(33, 21, pf32bit, [](int x, int y) { return Grey(85 * Scatter(x, y, 4)); });
  TSaveRequest request;
  request.PngOptimise = true;
  kPngFormat.Save(picture, dir.File("whole.png"), request);
  std::unique_ptr<TRowWriter> writer = kPngFormat.NewRowWriter(dir.File("bands.png"), 33, 21, pf32bit, request);
  // The arguments are the first row and the number of rows: 8 from row 0, then 13 from row 8,
  // together the 21 announced to NewRowWriter.
  writer->Write(picture, 0, 8);
  // With rows still to come, nothing may stand under the final name yet.
  EXPECT_FALSE(std::filesystem::exists(dir.File("bands.png")));
  writer->Write(picture, 8, 13);
  writer->Finish();
  // Bytes and not just pixels: the bands must lead to the same layout and the same compression as
  // the whole save.
  EXPECT_EQ(test::ReadBytes(dir.File("bands.png")), test::ReadBytes(dir.File("whole.png")));
  // Shows that the request reached the writer; without this, two equal files in the default layout
  // would pass as well.
  EXPECT_EQ(HeaderOf(dir.File("whole.png")).colourType, PNG_COLOR_TYPE_GRAY);
}

}  // namespace
}  // namespace kavlo
