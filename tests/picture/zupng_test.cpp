// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/zupng.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "picture/libPNG.h"
#include "picture/picture_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::RandomPicture;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Bytes = std::vector<uint8_t>;

// The unbound tests compare this text word for word, so it has to match what the PNG class throws
// when its library binding has failed.
const char* const kNotBound = "Library LibPNG.DLL not found";

// ---- a PNG encoder of our own (stored deflate blocks), so fixtures carry exactly the chunks and
// samples a test needs

uint32_t Crc32(const uint8_t* p, size_t n) {
  // The register starts at all ones and is inverted at the end, as PNG requires. Without the
  // starting value, leading zero bytes would not change the checksum.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the reflected polynomial
    // is mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void Put32(Bytes& out, uint32_t v) {
  // Highest byte first, the order of PNG lengths, sizes and checksums: 0x01020304 is appended as
  // 1, 2, 3, 4.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// There is no bounds check: the caller makes sure that four bytes exist from the given offset on.
uint32_t Get32(const Bytes& in, size_t at) {
  return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
}

void PutChunk(Bytes& out, const std::string& type, const Bytes& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so its start is noted after the
  // length has been written.
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

// Wraps the bytes in a zlib stream without compressing them. Each block has a final flag, the
// length and its complement, both low byte first, and then the data. A single byte 1 becomes 78
// 01, 01 01 00 FE FF 01, and the checksum 00 02 00 02.
Bytes Zlib(const Bytes& raw) {
  Bytes z = {0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still gives one final block of length 0, without
  // which the stream would have no end.
  do {
    // A stored block has a 16-bit length, so longer data is split. 70000 bytes become a block of
    // 65535 and a final one of 4465.
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  // This is Adler-32 over the uncompressed bytes: a starts at 1, b sums the running values of a,
  // and both are kept below 65521. Unlike the block lengths it is stored highest byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  return z;
}

// Nothing here is checked against anything else: the header can promise more rows than there are,
// or a bit depth that PNG does not have. The failure tests rely on that, because the checksums
// still come out right and the reader has to object to the contents.
struct TPngBuilder {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t bitDepth = 8;
  uint8_t colorType = 2;
  std::vector<std::pair<std::string, Bytes>> chunks;  // between IHDR and IDAT
  std::vector<Bytes> rows;                            // packed samples, no filter byte

  Bytes Header() const {
    Bytes h;
    Put32(h, width);
    Put32(h, height);
    // The three zeros are the compression method, the filter method and no interlacing, which
    // brings the header to its 13 bytes.
    h.insert(h.end(), {bitDepth, colorType, 0, 0, 0});
    return h;
  }
  Bytes Build() const {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", Header());
    for (const auto& [type, data] : chunks) PutChunk(png, type, data);
    Bytes raw;
    for (const Bytes& row : rows) {
      // Each row starts with filter type 0, so the samples after it stand in the file exactly as
      // given.
      raw.push_back(0);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    PutChunk(png, "IDAT", Zlib(raw));
    PutChunk(png, "IEND", {});
    return png;
  }
};

// For 16-bit samples and for tRNS, which stores its grey or colour values in two bytes each even
// when the image has 8 bits or fewer per sample.
Bytes Be16(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  return out;
}

// The chunk types of a file in order.
std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
  // checksum. The loop condition keeps the reads of length and type inside the buffer, and a
  // length that runs past the end just ends the walk.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Get32(png, at);
    types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    at += 12 + size_t{length};
  }
  return types;
}

// ---- pictures

// Every pixel as 0xAARRGGBB, row by row.
std::vector<uint32_t> Pixels(const TBitmap& b) {
  std::vector<uint32_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelBGRA(x, y));
  return out;
}

// The meaningful bytes of every row (padding left out).
std::vector<Bytes> RowBytes(const TBitmap& b) {
  std::vector<Bytes> rows;
  // Rounds the bits up to whole bytes: 7 pixels at 4 bits are 28 bits, so 4 bytes are compared.
  const size_t used = (static_cast<size_t>(b.Width()) * b.BitsPerPixel() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) rows.emplace_back(b.ScanLine(y), b.ScanLine(y) + used);
  return rows;
}

// The assertions on size and format return from this helper only, and the calling test goes on.
// They stand before the pixel comparison because rows of different shapes cannot be compared
// usefully.
void ExpectSamePicture(const TBitmap& expected, const TBitmap& actual) {
  ASSERT_EQ(expected.Width(), actual.Width());
  ASSERT_EQ(expected.Height(), actual.Height());
  ASSERT_EQ(expected.PixelFormat(), actual.PixelFormat());
  EXPECT_TRUE(RowBytes(expected) == RowBytes(actual)) << "pixels differ";
}

// The image object, and with it its hold on the library, ends with the call, while the bitmap
// lives on. Tests that expect no binding afterwards depend on this.
TBitmap LoadFile(const std::string& name) {
  TPNGImage image;
  image.LoadPNG(name);
  TBitmap b;
  b.TakeOver(image);
  return b;
}

TBitmap LoadBytes(const Bytes& png) {
  TPNGImage image;
  image.LoadPNGFromBuffer(png.data(), png.size());
  TBitmap b;
  b.TakeOver(image);
  return b;
}

// Only the project's Exception is turned into text; anything else passes through to the test. The
// text for a normal return is what callers compare with when any failure will do.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no failure)";
}

// Points the binding at another library file for one test and back to the system's afterwards.
class LibraryNameGuard {
 public:
  // Must be created before the image objects it is meant for, because they bind to the library
  // when they are constructed.
  explicit LibraryNameGuard(const char* name) { SetLibPNGNameForTesting(name); }
  ~LibraryNameGuard() { SetLibPNGNameForTesting(nullptr); }
};

// ---- SwapRedBlue

TEST(PngSwapRedBlue, ExchangesFirstAndThirdByteOfEveryPixel) {
  Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 3x2
  // Rows are taken as tightly packed: 3 pixels at 24 bits are 9 bytes here, with no padding to a
  // multiple of four as in a bitmap.
  TPNGImage::SwapRedBlue(rgb.data(), 3, 2, 24);
  EXPECT_EQ(rgb, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));
  Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 1x3
  TPNGImage::SwapRedBlue(rgba.data(), 1, 3, 32);
  // With 32 bits per pixel the fourth byte, the alpha, stays where it is.
  EXPECT_EQ(rgba, (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));
}

// ---- reading fixtures with known samples

struct TReadCase {
  const char* name;
  // A function instead of finished bytes, so the file is built inside the test that uses it.
  std::function<TPngBuilder()> make;
  TPixelFormat format;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, A only for 32-bit
};

// The rows hold samples in file order, red first, already packed into bytes for the given depth.
// The chunks go between IHDR and IDAT, where PLTE and tRNS belong.
TPngBuilder Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, std::vector<Bytes> rows,
                std::vector<std::pair<std::string, Bytes>> chunks = {}) {
  TPngBuilder b;
  b.width = w;
  b.height = h;
  b.bitDepth = depth;
  b.colorType = type;
  b.rows = std::move(rows);
  b.chunks = std::move(chunks);
  return b;
}

const Bytes kPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255};

// Small samples are packed from the high bit down: 0xA0 at one bit is 1, 0, 1, and 0x1B at two
// bits is 0, 1, 2, 3, which grey spreads to 00, 55, AA, FF. A tRNS list shorter than the palette
// leaves the remaining entries opaque. In grey16_trns both samples become 0x10, but only 0x1000
// turns transparent, so the match has to be made on the full 16 bits.
const TReadCase kReadCases[] = {
    {"rgb8", [] { return Png(3, 1, 8, 2, {{10, 20, 30, 40, 50, 60, 70, 80, 90}}); }, pf24bit,
     {0x0A141E, 0x28323C, 0x46505A}},
    {"rgb8_two_rows", [] { return Png(1, 2, 8, 2, {{1, 2, 3}, {4, 5, 6}}); }, pf24bit, {0x010203, 0x040506}},
    {"rgba8", [] { return Png(2, 1, 8, 6, {{1, 2, 3, 0, 4, 5, 6, 200}}); }, pf32bit, {0x00010203, 0xC8040506}},
    {"palette8", [] { return Png(3, 1, 8, 3, {{0, 1, 2}}, {{"PLTE", kPalette}}); }, pf24bit,
     {0xFF0000, 0x00FF00, 0x0000FF}},
    {"palette8_trns", [] { return Png(3, 1, 8, 3, {{0, 1, 2}}, {{"PLTE", kPalette}, {"tRNS", {0, 128}}}); },
     pf32bit, {0x00FF0000, 0x8000FF00, 0xFF0000FF}},
    {"palette1", [] { return Png(3, 1, 1, 3, {{0xA0}}, {{"PLTE", {0, 0, 0, 9, 8, 7}}}); }, pf24bit,
     {0x090807, 0x000000, 0x090807}},
    {"grey8", [] { return Png(3, 1, 8, 0, {{0, 100, 255}}); }, pf24bit, {0x000000, 0x646464, 0xFFFFFF}},
    {"grey1", [] { return Png(3, 1, 1, 0, {{0xA0}}); }, pf24bit, {0xFFFFFF, 0x000000, 0xFFFFFF}},
    {"grey2", [] { return Png(4, 1, 2, 0, {{0x1B}}); }, pf24bit, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
    {"grey4_trns", [] { return Png(2, 1, 4, 0, {{0x5F}}, {{"tRNS", Be16({5})}}); }, pf32bit,
     {0x00555555, 0xFFFFFFFF}},
    {"grey_alpha8", [] { return Png(2, 1, 8, 4, {{50, 0, 60, 255}}); }, pf32bit, {0x00323232, 0xFF3C3C3C}},
    {"grey8_trns", [] { return Png(2, 1, 8, 0, {{100, 101}}, {{"tRNS", Be16({100})}}); }, pf32bit,
     {0x00646464, 0xFF656565}},
    {"rgb8_trns", [] { return Png(2, 1, 8, 2, {{10, 20, 30, 10, 20, 31}}, {{"tRNS", Be16({10, 20, 30})}}); },
     pf32bit, {0x000A141E, 0xFF0A141F}},
    // 16-bit samples are rounded to 8 bits (0x01FF gives 2, where dropping the low byte gives 1).
    {"rgb16", [] { return Png(2, 1, 16, 2, {Be16({0x01FF, 0x00FF, 0xFFFF, 0x3FFF, 0, 0xC0FF})}); }, pf24bit,
     {0x0201FF, 0x4000C0}},
    {"rgba16", [] { return Png(1, 1, 16, 6, {Be16({0x1234, 0x5678, 0x9ABC, 0x7FFF})}); }, pf32bit, {0x7F12569A}},
    {"grey_alpha16", [] { return Png(1, 1, 16, 4, {Be16({0x01FF, 0xFFFF})}); }, pf32bit, {0xFF020202}},
    {"grey16_trns", [] { return Png(2, 1, 16, 0, {Be16({0x1000, 0x1001})}, {{"tRNS", Be16({0x1000})}}); },
     pf32bit, {0x00101010, 0xFF101010}},
};

class PngReadCases : public testing::TestWithParam<TReadCase> {};

TEST_P(PngReadCases, GivesTheFileSamplesInBlueGreenRedOrder) {
  const TReadCase& c = GetParam();
  const Bytes file = c.make().Build();
  const TBitmap fromBuffer = LoadBytes(file);
  // The format is part of the result: files with an alpha channel or a tRNS chunk have to arrive
  // with 32 bits, the others with 24.
  EXPECT_EQ(fromBuffer.PixelFormat(), c.format);
  EXPECT_EQ(Pixels(fromBuffer), c.pixels);

  // The file path reads the same stream as the buffer path.
  TempDir dir;
  WriteBytes(dir.File("a.png"), file);
  ExpectSamePicture(fromBuffer, LoadFile(dir.File("a.png")));
}

// The case names become parts of test names, so they have to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, PngReadCases, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngRead, FillsOnlyTheRowsNotThePadding) {
  // Width 3 at 24 bits leaves 3 padding bytes per row; a shift between rows would show here.
  std::vector<Bytes> rows;
  // The row number sits in the first and the last byte of each 9-byte row, so a row that is
  // displaced or cut short changes a checked pixel. In row 3 the last pixel is 06 07 0B.
  for (uint8_t y = 0; y < 4; ++y) rows.push_back({y, 1, 2, 3, 4, 5, 6, 7, uint8_t(8 + y)});
  const TBitmap b = LoadBytes(Png(3, 4, 8, 2, rows).Build());
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(b.PixelBGRA(0, y), 0x00000102u | (uint32_t(y) << 16));
    EXPECT_EQ(b.PixelBGRA(2, y), 0x00060708u + uint32_t(y));
  }
}

// ---- gamma

TEST(PngGamma, CorrectsFromTheFileGammaToDisplayGamma22) {
  // Six samples make two RGB pixels, so the values also pass through different colour channels.
  const Bytes samples = {0, 32, 64, 128, 200, 255};
  auto file = [&](std::vector<std::pair<std::string, Bytes>> chunks) {
    return Png(2, 1, 8, 2, {samples}, std::move(chunks)).Build();
  };
  // The gAMA chunk stores the gamma times 100000, so 45455 stands for 1/2.2 and 100000 for linear
  // samples.
  auto gama = [](uint32_t value) {
    Bytes d;
    Put32(d, value);
    return std::vector<std::pair<std::string, Bytes>>{{"gAMA", d}};
  };
  // Puts the channels back into file order, so that they can be compared with the samples index by
  // index.
  auto channels = [](const TBitmap& b) {
    Bytes out;
    for (uint32_t p : Pixels(b)) out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return out;
  };
  EXPECT_EQ(channels(LoadBytes(file({}))), samples) << "no gAMA chunk: no correction";
  // A file gamma of 1/2.2 cancels the display gamma of 2.2. The product is not exactly 1, hence
  // the tolerance of one step.
  const Bytes nearlyUnchanged = channels(LoadBytes(file(gama(45455))));
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(nearlyUnchanged[i], samples[i], 1) << i;

  const Bytes linear = channels(LoadBytes(file(gama(100000))));
  EXPECT_EQ(linear.front(), 0);
  EXPECT_EQ(linear.back(), 255);
  for (size_t i = 1; i + 1 < samples.size(); ++i) {
    // Linear samples are raised to the power 1/2.2, which brightens the middle: 64 becomes about
    // 136. Black and white are fixed points and are checked separately above.
    const double expected = 255.0 * std::pow(samples[i] / 255.0, 1 / 2.2);
    EXPECT_GT(linear[i], samples[i]) << i;
    EXPECT_NEAR(linear[i], expected, 1.5) << i;
  }
}

// ---- writing

struct TWriteCase {
  const char* name;
  int width, height;
  TPixelFormat format;
  uint8_t colorType;
};

class PngWriteCases : public testing::TestWithParam<TWriteCase> {};

TEST_P(PngWriteCases, WritesEightBitRgbOrRgbaThatReadsBackExactly) {
  const TWriteCase& c = GetParam();
  const TBitmap picture = RandomPicture(c.width, c.height, c.format, 7);
  TempDir dir;
  const std::string name = dir.File("out.png");
  TPNGImage::WritePNG(picture, name);

  const Bytes file = ReadBytes(name);
  // 33 bytes are the signature (8) and the whole IHDR chunk (25), so the fixed offsets below are
  // within the file. The header data starts at 16.
  ASSERT_GE(file.size(), 33u);
  EXPECT_EQ(Get32(file, 16), uint32_t(c.width));
  EXPECT_EQ(Get32(file, 20), uint32_t(c.height));
  EXPECT_EQ(file[24], 8) << "bit depth";
  EXPECT_EQ(file[25], c.colorType) << "colour type";
  EXPECT_EQ(file[28], 0) << "interlace";
  std::vector<std::string> types = ChunkTypes(file);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // Nothing but image data may stand between the first and the last chunk. A gAMA chunk, for
  // example, could make the reader correct the colours, and the exact comparison below would fail.
  for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");

  ExpectSamePicture(picture, LoadFile(name));

  // SavePNG of an object holding the same picture writes the same bytes.
  TPNGImage image;
  image.Assign(picture);
  image.SavePNG(dir.File("saved.png"));
  // Holds the object's method and the static one to the same output, byte for byte.
  EXPECT_TRUE(ReadBytes(dir.File("saved.png")) == file);
}

// Width 3 at 24 bits has 9 used bytes in a padded row of 12, so padding that slipped into the file
// would show.
INSTANTIATE_TEST_SUITE_P(Formats, PngWriteCases,
                         testing::Values(TWriteCase{"rgb_odd_width", 3, 2, pf24bit, 2},
                                         TWriteCase{"rgb", 64, 33, pf24bit, 2},
                                         TWriteCase{"rgba_odd_width", 3, 5, pf32bit, 6},
                                         TWriteCase{"rgba", 40, 17, pf32bit, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fourth byte that is zero throughout could be mistaken for unused space and dropped or made
// opaque. Here it counts as alpha, and the file has to come back with 32 bits.
TEST(PngWrite, AllZeroFourthBytesGiveAFullyTransparentFile) {
  TBitmap picture = RandomPicture(5, 3, pf32bit, 11);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.ScanLine(y)[4 * x + 3] = 0;
  TempDir dir;
  TPNGImage::WritePNG(picture, dir.File("clear.png"));
  const TBitmap back = LoadFile(dir.File("clear.png"));
  ExpectSamePicture(picture, back);
  for (uint32_t p : Pixels(back)) EXPECT_EQ(p >> 24, 0u);
}

TEST(PngWrite, KeepsEveryAlphaValueOfAFileReadWithAlpha) {
  Bytes row;
  // One pixel for each alpha value, with colours that do not follow from it. At alpha 0 green is
  // 255, so colours multiplied by alpha on the way would not survive.
  for (int a = 0; a < 256; ++a) row.insert(row.end(), {uint8_t(a), uint8_t(255 - a), uint8_t(a / 2), uint8_t(a)});
  const TBitmap first = LoadBytes(Png(256, 1, 8, 6, {row}).Build());
  TempDir dir;
  TPNGImage::WritePNG(first, dir.File("again.png"));
  ExpectSamePicture(first, LoadFile(dir.File("again.png")));
}

TEST(PngWrite, OtherFormatsAreWrittenAsRgbAndTheCallersPictureIsUntouched) {
  TempDir dir;
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit}) {
    SCOPED_TRACE(format);
    const TBitmap picture = RandomPicture(7, 3, format, 3);
    // Rows and palette are copied beforehand, because the writer must do its conversion to 24 bits
    // on something other than the caller's bitmap.
    const std::vector<Bytes> rowsBefore = RowBytes(picture);
    const std::vector<TRGBQuad> paletteBefore = picture.Palette();
    TPNGImage::WritePNG(picture, dir.File("conv.png"));
    EXPECT_EQ(picture.PixelFormat(), format);
    EXPECT_TRUE(RowBytes(picture) == rowsBefore);
    EXPECT_TRUE(picture.Palette() == paletteBefore);

    const Bytes file = ReadBytes(dir.File("conv.png"));
    ASSERT_GE(file.size(), 33u);
    EXPECT_EQ(file[24], 8);
    EXPECT_EQ(file[25], 2);
    TBitmap expected;
    expected.SetSize(7, 3);
    // Drawing into a fresh bitmap gives the reference conversion. The written file has to agree
    // with it exactly, in pixel format as well.
    expected.Draw(picture);
    ExpectSamePicture(expected, LoadFile(dir.File("conv.png")));
  }
}

TEST(PngWrite, ThroughSavePictureFileAndLoadPictureFile) {
  TempDir dir;
  const TBitmap picture = RandomPicture(9, 4, pf8bit, 5);
  const std::vector<Bytes> rowsBefore = RowBytes(picture);
  // The upper-case extension must select the PNG writer too, and this route must leave the 8-bit
  // source as it was, just like the direct call.
  ASSERT_TRUE(SavePictureFile(dir.File("pic.PNG"), picture));
  EXPECT_EQ(picture.PixelFormat(), pf8bit);
  EXPECT_TRUE(RowBytes(picture) == rowsBefore);
  TBitmap loaded;
  ASSERT_TRUE(LoadPictureFile(dir.File("pic.PNG"), loaded));
  TBitmap expected;
  expected.SetSize(9, 4);
  expected.Draw(picture);
  ExpectSamePicture(expected, loaded);
}

TEST(PngWrite, ReplacesAnExistingFileOnlyWhenComplete) {
  TempDir dir;
  const std::string name = dir.File("keep.png");
  WriteBytes(name, {'o', 'l', 'd'});
  // libpng refuses a picture of width 0: the old file stays and no temporary file is left.
  TBitmap empty;
  EXPECT_NE(MessageOf([&] { TPNGImage::WritePNG(empty, name); }), "(no failure)");
  EXPECT_EQ(ReadBytes(name), (Bytes{'o', 'l', 'd'}));
  // Counts the folder's entries: the old file alone may be there after the failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  TPNGImage::WritePNG(RandomPicture(2, 2, pf24bit, 1), name);
  EXPECT_EQ(LoadFile(name).Width(), 2);
}

TEST(PngWrite, UnwritableTargetFailsWithOpenFileError) {
  TempDir dir;
  const TBitmap picture = RandomPicture(2, 2, pf24bit, 1);
  EXPECT_EQ(MessageOf([&] { TPNGImage::WritePNG(picture, dir.File("no-such-folder/a.png")); }), "Open file error");
  const std::string readOnly = dir.File("ro.png");
  WriteBytes(readOnly, {'r', 'o'});
  // On POSIX, renaming over a file needs write permission for the folder, not for the file. A
  // writer that goes through a temporary file therefore has to test the target itself to fail
  // here.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(MessageOf([&] { TPNGImage::WritePNG(picture, readOnly); }), "Open file error");
  EXPECT_EQ(ReadBytes(readOnly), (Bytes{'r', 'o'}));
}

// ---- failures

TEST(PngFailures, FixedMessages) {
  TempDir dir;
  TPNGImage image;
  // Without the library each of the calls below would report the missing binding instead, so this
  // is settled first.
  ASSERT_TRUE(image.LibraryBound);
  EXPECT_EQ(MessageOf([&] { image.LoadPNG(dir.File("missing.png")); }), "File not found");
  // A folder exists but is not a file, and it gets the same message as a missing name.
  EXPECT_EQ(MessageOf([&] { image.LoadPNG(dir.Path().string()); }), "File not found");
}

TEST(PngFailures, DamagedFilesFailWithLibpngsTextAndLeaveThePictureAsItWas) {
  const Bytes good = Png(3, 2, 8, 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}).Build();
  // Rebuilds the file after the change, so the checksums are valid and the failure comes from the
  // value itself. The cases that patch bytes directly test the opposite.
  auto withHeader = [](std::function<void(TPngBuilder&)> change) {
    TPngBuilder b = Png(3, 2, 8, 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}});
    change(b);
    return b.Build();
  };
  std::map<std::string, Bytes> damaged;
  // The image chunk's data starts at 41, so 50 bytes keep the stream headers and two of the 20 raw
  // bytes.
  damaged["cut in the image data"] = Bytes(good.begin(), good.begin() + 50);
  damaged["no end chunk"] = Bytes(good.begin(), good.end() - 12);
  damaged["signature"] = good;
  damaged["signature"][1] = 'p';
  damaged["header crc"] = good;
  // Offset 29 is the first checksum byte of IHDR: 8 for the signature, 8 for length and type, 13
  // for the data.
  damaged["header crc"][29] ^= 1;
  damaged["data crc"] = good;
  // The end chunk takes the last 12 bytes, so the 13th from the end is the last checksum byte of
  // the image data.
  damaged["data crc"][good.size() - 13] ^= 1;
  damaged["width 0"] = withHeader([](TPngBuilder& b) { b.width = 0; });
  damaged["bit depth 3"] = withHeader([](TPngBuilder& b) { b.bitDepth = 3; });
  damaged["colour type 5"] = withHeader([](TPngBuilder& b) { b.colorType = 5; });
  damaged["rows missing"] = withHeader([](TPngBuilder& b) { b.rows.pop_back(); });
  damaged["palette missing"] = withHeader([](TPngBuilder& b) { b.colorType = 3; });
  damaged["one byte"] = Bytes{0x89};

  // One object goes through all the damaged files. Each failure has to leave the good picture in
  // place, so a partial result from one case would also show in the next.
  TPNGImage image;
  image.LoadPNGFromBuffer(good.data(), good.size());
  const std::vector<uint32_t> before = Pixels(image);
  for (const auto& entry : damaged) {
    const std::string& what = entry.first;
    const Bytes& file = entry.second;
    const std::string message = MessageOf([&] { image.LoadPNGFromBuffer(file.data(), file.size()); });
    EXPECT_NE(message, "(no failure)") << what;
    EXPECT_FALSE(message.empty()) << what;
    EXPECT_EQ(Pixels(image), before) << what;
  }
  EXPECT_EQ(MessageOf([&] { image.LoadPNGFromBuffer(good.data(), 0); }), "Open file error");
}

TEST(PngRead, ChunksThePictureDoesNotUseAreSkipped) {
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6}};
  const TBitmap plain = LoadBytes(Png(2, 1, 8, 2, rows).Build());
  // The contents are malformed on purpose: text without its separator, and compressed parts that
  // are no valid streams. The lower-case first letter marks each type as ancillary, which allows a
  // reader to pass over it.
  const TBitmap withExtras = LoadBytes(Png(2, 1, 8, 2, rows,
                                           {{"tEXt", {'n', 'o', ' ', 'k', 'e', 'y'}},
                                            {"iCCP", {'p', 0, 0, 1, 2, 3}},
                                            {"zTXt", {'k', 0, 0, 9, 9, 9}},
                                            {"prVt", Bytes(5000, 7)}})
                                           .Build());
  ExpectSamePicture(plain, withExtras);

  // A chunk whose length claims a gigabyte the file does not hold ends in a read error.
  Bytes file = Png(2, 1, 8, 2, rows, {{"tEXt", {'k', 0, 'v'}}}).Build();
  const size_t lengthAt = 8 + 25;
  // The length field of the chunk behind IHDR goes from 3 to 0x3C000003, about 1.007 billion.
  file[lengthAt] = 0x3C;
  EXPECT_NE(MessageOf([&] { LoadBytes(file); }), "(no failure)");
}

TEST(PngFailures, HugeHeadersFailBeforeAnythingIsAllocated) {
  // More pixels than any picture may hold.
  TPngBuilder over = Png(16385, 16385, 1, 0, {{0}});
  // This file is also too short for its size, so the message shows that the pixel cap is tested
  // before the amount of data.
  EXPECT_EQ(MessageOf([&] { LoadBytes(over.Build()); }), "Not enough memory");
  // Within the cap, but far more data than a file of a hundred bytes can inflate to.
  TPngBuilder big = Png(10000, 10000, 8, 6, {{0}});
  // The header asks for 10000 rows of 40001 bytes, about 400 million. The file has 70 bytes, and
  // deflate expands by little more than a factor of 1000.
  EXPECT_EQ(MessageOf([&] { LoadBytes(big.Build()); }), "Not enough image data");
}

TEST(PngFailures, WithoutTheLibraryNothingIsReadOrWritten) {
  TempDir dir;
  const Bytes good = Png(1, 1, 8, 2, {{1, 2, 3}}).Build();
  WriteBytes(dir.File("in.png"), good);
  WriteBytes(dir.File("existing.png"), {'o', 'l', 'd'});
  const TBitmap picture = RandomPicture(2, 2, pf24bit, 1);

  // Declared before the image, so the constructor below tries the wrong name, and the image is
  // gone before the name is set back.
  LibraryNameGuard guard("libkavlo-no-such-png.so.16");
  TPNGImage image;
  EXPECT_FALSE(image.LibraryBound);
  EXPECT_EQ(MessageOf([&] { image.LoadPNG(dir.File("in.png")); }), kNotBound);
  // The binding is checked before the file: a missing file also reports the missing library.
  EXPECT_EQ(MessageOf([&] { image.LoadPNG(dir.File("missing.png")); }), kNotBound);
  EXPECT_EQ(MessageOf([&] { image.LoadPNGFromBuffer(good.data(), good.size()); }), kNotBound);
  EXPECT_TRUE(image.Empty());
  // Holding a picture needs no library, so the failure below comes from saving and not from an
  // empty object.
  image.Assign(picture);
  EXPECT_EQ(MessageOf([&] { image.SavePNG(dir.File("new.png")); }), kNotBound);
  EXPECT_EQ(MessageOf([&] { TPNGImage::WritePNG(picture, dir.File("new2.png")); }), kNotBound);
  EXPECT_EQ(MessageOf([&] { TPNGImage::WritePNG(picture, dir.File("existing.png")); }), kNotBound);
  EXPECT_THROW(SavePictureFile(dir.File("new3.png"), picture), Exception);
  TBitmap loaded;
  // The two file helpers differ here: saving lets the exception through, while loading answers
  // false.
  EXPECT_FALSE(LoadPictureFile(dir.File("in.png"), loaded));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
  // A folder is listed in no particular order, so the names are sorted before comparing. None of
  // the failed writes may have left a file behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"existing.png", "in.png"}));
  EXPECT_EQ(ReadBytes(dir.File("existing.png")), (Bytes{'o', 'l', 'd'}));
}

TEST(PngBinding, ALibraryWithoutTheEntriesCountsAsNotBound) {
  // A real library, but one without the PNG functions: opening it is not enough, and a failed
  // binding must leave no handle.
  LibraryNameGuard guard("libz.so.1");
  EXPECT_FALSE(BindLibPNG());
  EXPECT_EQ(LibPNGHandle(), nullptr);
}

TEST(PngBinding, CountsBindingsAndUnloadsAfterTheLast) {
  // The count is shared by the whole process, so this also requires that earlier tests have
  // released what they bound.
  ASSERT_EQ(LibPNGHandle(), nullptr);
  {
    TPNGImage first;
    ASSERT_TRUE(first.LibraryBound);
    void* handle = LibPNGHandle();
    EXPECT_NE(handle, nullptr);
    {
      TPNGImage second;
      EXPECT_EQ(LibPNGHandle(), handle);
    }
    EXPECT_EQ(LibPNGHandle(), handle) << "still used by the first object";
    // The first object still has to work after the second has been destroyed, which a release
    // without counting would break.
    const Bytes file = Png(1, 1, 8, 2, {{1, 2, 3}}).Build();
    first.LoadPNGFromBuffer(file.data(), file.size());
    EXPECT_EQ(Pixels(first), std::vector<uint32_t>{0x010203});
  }
  EXPECT_EQ(LibPNGHandle(), nullptr);
}

// The library stays loaded after the last release; a binding to another library name must not be
// answered from what was loaded before, and the system's comes back after it.
TEST(PngBinding, TheLoadedLibraryIsKeptOnlyForItsOwnName) {
  const Bytes file = Png(1, 1, 8, 2, {{4, 5, 6}}).Build();
  // The guard ends with each round, so the second round shows that the system's library is bound
  // again after the foreign name.
  for (int round = 0; round < 2; ++round) {
    {
      TPNGImage image;
      ASSERT_TRUE(image.LibraryBound);
      image.LoadPNGFromBuffer(file.data(), file.size());
      EXPECT_EQ(Pixels(image), std::vector<uint32_t>{0x040506});
    }
    EXPECT_EQ(LibPNGHandle(), nullptr);
    LibraryNameGuard guard("libz.so.1");
    EXPECT_FALSE(BindLibPNG());
    EXPECT_EQ(LibPNGHandle(), nullptr);
  }
}

TEST(PngBinding, ManyThreadsBindReleaseAndLoadAtOnce) {
  std::vector<Bytes> files;
  std::vector<TBitmap> expected;
  for (int i = 0; i < 3; ++i) {
    // The pictures differ in width, and one has alpha, so state mixed up between threads would
    // give a wrong size or wrong bytes.
    const TBitmap picture = RandomPicture(31 + i, 17, i == 1 ? pf32bit : pf24bit, 100 + i);
    TempDir dir;
    TPNGImage::WritePNG(picture, dir.File("t.png"));
    files.push_back(ReadBytes(dir.File("t.png")));
    expected.emplace_back().Assign(picture);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // At the same step neighbouring threads take different files: threads 0 to 3 start with
        // files 0, 1, 2 and 0.
        const int k = (t + i) % 3;
        TPNGImage image;
        if (!image.LibraryBound) {
          ++failures;
          continue;
        }
        image.LoadPNGFromBuffer(files[k].data(), files[k].size());
        if (RowBytes(image) != RowBytes(expected[k])) ++failures;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    // These threads only bind and release, so the count keeps moving while the others decode. A
    // release follows only a successful binding, otherwise the count would no longer balance.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (BindLibPNG())
          ReleaseLibPNG();
        else
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Checked after all threads have been joined: each binding has been matched by a release.
  EXPECT_EQ(LibPNGHandle(), nullptr);
}

// ---- the PNG conformance suite

struct TSuiteFile {
  std::string name;
  fs::path path;
  // The size below is filled in only for good files and stays 0 for corrupt ones.
  bool good = false;
  int width = 0;
  int height = 0;
};

std::vector<TSuiteFile> SuiteFiles() {
  std::vector<TSuiteFile> files;
  // If the manifest cannot be opened, the loop does not run and the list is empty. The count in
  // the first suite test catches that.
  std::ifstream manifest(test::TestDataDir() / "MANIFEST.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    // Lines of other suites and lines with fewer than six cells are passed over, which also
    // protects the indexing below.
    if (f.size() < 6 || f[0] != "pngsuite") continue;
    TSuiteFile file;
    file.path = test::TestDataDir() / f[1];
    file.name = file.path.stem().string();
    file.good = f[5] == "yes";
    // std::stoi throws on a cell without a number, so the size is read only where the picture is
    // expected to load.
    if (file.good) {
      file.width = std::stoi(f[3]);
      file.height = std::stoi(f[4]);
    }
    files.push_back(file);
  }
  return files;
}

bool HasChunk(const Bytes& png, const std::string& type) {
  for (const std::string& t : ChunkTypes(png))
    if (t == type) return true;
  return false;
}

TEST(PngSuite, EveryGoodFileLoadsWithItsSizeAndEveryCorruptOneFails) {
  KAVLO_REQUIRE_TESTDATA();
  const std::vector<TSuiteFile> files = SuiteFiles();
  ASSERT_EQ(files.size(), 175u);
  int corrupt = 0;
  for (const TSuiteFile& f : files) {
    SCOPED_TRACE(f.name);
    TPNGImage image;
    if (!f.good) {
      ++corrupt;
      EXPECT_EQ(f.name[0], 'x');
      EXPECT_THROW(image.LoadPNG(f.path.string()), Exception);
      continue;
    }
    ASSERT_NO_THROW(image.LoadPNG(f.path.string()));
    EXPECT_EQ(image.Width(), f.width);
    EXPECT_EQ(image.Height(), f.height);
    // PngSuite names: 4th letter interlace, 5th colour type, last two the bit depth.
    const char colorType = f.name[4];
    // A tRNS chunk gives any colour type an alpha channel in the result, so the letter in the name
    // is not enough.
    const bool alpha = colorType == '4' || colorType == '6' || HasChunk(ReadBytes(f.path), "tRNS");
    EXPECT_EQ(image.PixelFormat(), alpha ? pf32bit : pf24bit);
    // For grey files red, green and blue must be equal in every pixel, whatever the bit depth.
    if (colorType == '0' || colorType == '4') {
      for (uint32_t p : Pixels(image)) {
        ASSERT_EQ((p >> 16) & 0xFF, (p >> 8) & 0xFF);
        ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF);
      }
    }
  }
  EXPECT_EQ(corrupt, 14);
}

TEST(PngSuite, InterlacedFilesEqualTheirPlainTwins) {
  KAVLO_REQUIRE_TESTDATA();
  int pairs = 0;
  for (const TSuiteFile& f : SuiteFiles()) {
    if (!f.good || f.name[3] != 'i') continue;
    std::string twin = f.name;
    // For example, basi0g01 is compared with basn0g01. Files without such a twin are left out.
    twin[3] = 'n';
    const fs::path twinPath = f.path.parent_path() / (twin + ".png");
    if (!fs::exists(twinPath)) continue;
    SCOPED_TRACE(f.name);
    ExpectSamePicture(LoadFile(twinPath.string()), LoadFile(f.path.string()));
    ++pairs;
  }
  // Without a minimum the test would pass even if no pair had been found.
  EXPECT_GE(pairs, 30);
}

TEST(PngSuite, KnownPictures) {
  KAVLO_REQUIRE_TESTDATA();
  const fs::path dir = test::TestDataDir() / "pngsuite" / "png";
  // One-bit grey: black and white only, both present.
  std::map<uint32_t, int> seen;
  for (uint32_t p : Pixels(LoadFile((dir / "basn0g01.png").string()))) ++seen[p];
  // Exactly two colours: a one-bit sample must be spread to 0 or 255, not left as 0 or 1.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen.count(0x000000) && seen.count(0xFFFFFF));
  // The palette file with transparency has fully transparent and fully opaque pixels.
  const TBitmap clear = LoadFile((dir / "tbbn3p08.png").string());
  ASSERT_EQ(clear.PixelFormat(), pf32bit);
  std::map<uint32_t, int> alphas;
  for (uint32_t p : Pixels(clear)) ++alphas[p >> 24];
  EXPECT_TRUE(alphas.count(0) && alphas.count(255));
}

}  // namespace
}  // namespace kavlo
