// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap files: the reader over hand-built files and the bmpsuite corpus, the writer by round
// trips and by its bytes.
#include "picture/bitmap_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::RandomPicture;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Writes the low 16 bits of v, low byte first, as bitmap headers store them. A negative height
// cast to uint32_t keeps its two's complement form: -2 goes in as FE FF. The offset goes through
// at(), so one past the end throws std::out_of_range instead of writing outside the vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Little-endian like Put16. Build uses it for the header fields; the damage cases use it to patch
// built files, and the 10-10-10 case to lay down whole pixels.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
// Get16 returns uint32_t, so the shift by 16 works on an unsigned value and a top byte of 0x80 or
// more cannot overflow an int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// Builds a bitmap file from its fields; pixel bytes are given exactly as the file stores them.
struct TBmpFile {
  // Decides both the number written into the header and how many header bytes Build leaves room
  // for, so odd sizes such as 13 give a file that really is that short.
  uint32_t infoSize = 40;  // 12 gives the OS/2 core header
  int32_t width = 3;
  int32_t height = 2;      // negative: top-down
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  // Written as given, not derived from palette, so a test can make the two disagree. The 12-byte
  // header has no such field and Build drops the value.
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks;    // written after a 40-byte header, or inside a longer one
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<uint8_t> pixels;
  int64_t offBits = -1;           // -1: right after the colour table

  // Lays the file out in the order the format has it: 14-byte file header, info header, masks,
  // colour table, optional filler, pixels. The file size and the data offset are patched in last,
  // because both depend on everything appended before them.
  std::vector<uint8_t> Build() const {
    const bool os2 = infoSize == 12;
    // At least 40 bytes are reserved for a Windows header even when infoSize is smaller, since the
    // fields below are written up to byte 49. Without this, a header size of 13 would make Put32
    // throw before there was a file to test.
    std::vector<uint8_t> b(14 + std::max<size_t>(infoSize, os2 ? 12 : 40), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, infoSize);
    if (os2) {
      Put16(b, 18, static_cast<uint32_t>(width));
      Put16(b, 20, static_cast<uint32_t>(height));
      Put16(b, 22, planes);
      Put16(b, 24, bitCount);
    } else {
      Put32(b, 18, static_cast<uint32_t>(width));
      Put32(b, 22, static_cast<uint32_t>(height));
      Put16(b, 26, planes);
      Put16(b, 28, bitCount);
      Put32(b, 30, compression);
      Put32(b, 46, clrUsed);
      b.resize(14 + infoSize);  // a header shorter than 40 bytes loses its tail
    }
    for (size_t i = 0; i < masks.size(); ++i) {
      // A mask that lies inside the header needs no extra room; one beyond it adds 4 bytes. With
      // infoSize 40, three masks grow the file from 54 to 66 bytes; with 56, four masks end
      // exactly at the header's end (40 + 16) and nothing grows. Either way mask i sits at 54 + 4
      // * i.
      if (infoSize < 40 + 4 * (i + 1)) b.resize(b.size() + 4);
      Put32(b, 54 + 4 * i, masks[i]);
    }
    for (uint32_t c : palette) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
      b.push_back(static_cast<uint8_t>(c >> 16));
      // OS/2 table entries are three bytes, Windows ones four, so six colours take 18 or 24 bytes.
      if (!os2) b.push_back(0);
    }
    // An offBits beyond what is built so far is reached with 0xEE filler, so a reader that ignored
    // the offset would decode visibly wrong pixels. A smaller offBits changes just the header
    // field; the pixel bytes still go at the end.
    const size_t off = offBits < 0 ? b.size() : static_cast<size_t>(offBits);
    if (b.size() < off) b.resize(off, 0xEE);
    b.insert(b.end(), pixels.begin(), pixels.end());
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, static_cast<uint32_t>(off));
    return b;
  }
};

// Lets an exception from the reader pass to the caller, which suits tests that expect success.
// Tests that expect a refusal use LoadError.
TBitmap Load(const std::vector<uint8_t>& file) {
  TBitmap bmp;
  LoadBitmapFromBuffer(file.data(), file.size(), bmp);
  return bmp;
}

// Rows of 0x00RRGGBB (fourth byte kept for 32-bit pictures), top row first.
std::vector<std::vector<uint32_t>> Pixels(const TBitmap& bmp) {
  // DecodeRow resolves palette indices and packed channels into colours, so pictures of different
  // pixel formats can be compared through this one form. Raw stored indices have to be read from
  // ScanLine instead.
  std::vector<std::vector<uint32_t>> rows(bmp.Height(), std::vector<uint32_t>(bmp.Width()));
  for (int y = 0; y < bmp.Height(); ++y) bmp.DecodeRow(y, 0, bmp.Width(), rows[y].data());
  return rows;
}
using Rows = std::vector<std::vector<uint32_t>>;

// Turns the outcome into one string, the exception's message or "loaded", so a table of cases can
// compare success and failure in the same way. Exceptions of other types are not caught here.
std::string LoadError(const std::vector<uint8_t>& file) {
  TBitmap bmp;
  try {
    LoadBitmapFromBuffer(file.data(), file.size(), bmp);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "loaded";
}

// ---- the formats a file can hold -------------------------------------------------------

// The 3x2 picture every case below stores: top row red, green, blue; bottom row white, black, grey.
const Rows kPicture = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};

// One file and what it must decode to: the pixel format the bitmap takes and its pixels with the
// top row first, whatever order the file stores them in.
struct FormatCase {
  const char* name;
  TBmpFile file;
  TPixelFormat format;
  Rows expected;
};

// Each case stores kPicture (or what its format can hold of it) bottom row first unless noted.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  const std::vector<uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  {
    TBmpFile f;
    f.bitCount = 24;
    // Bottom row first, each row padded to 12 bytes.
    f.pixels = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0};
    cases.push_back({"rgb24", f, pf24bit, kPicture});
    // A negative height means the first stored row is the top one, so the pixel bytes are the two
    // 12-byte halves of the previous case exchanged, while the expected picture stays the same.
    TBmpFile top = f;
    top.height = -2;
    top.pixels = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};
    cases.push_back({"rgb24 top-down", top, pf24bit, kPicture});
    // The longer header moves the pixels from byte 54 to byte 138 (14 + 124). The mask fields
    // inside it stay zero, which must not matter as the compression is 0.
    TBmpFile v5 = f;
    v5.infoSize = 124;
    cases.push_back({"rgb24 v5 header", v5, pf24bit, kPicture});
  }
  {
    TBmpFile f;
    f.bitCount = 8;
    f.palette = pal;
    f.clrUsed = 6;
    // Three one-byte indices are padded to a 4-byte row. The bottom row 3, 4, 5 picks white, black
    // and grey from pal; the top row is 0, 1, 2.
    f.pixels = {3, 4, 5, 0, 0, 1, 2, 0};
    cases.push_back({"pal8 short table", f, pf8bit, kPicture});
    // The 12-byte header has no colour count, so this file carries the full 256 entries of three
    // bytes each. The 250 added by resize are black.
    TBmpFile os2 = f;
    os2.infoSize = 12;
    os2.palette.resize(256);
    cases.push_back({"pal8 OS/2", os2, pf8bit, kPicture});
    // Pixels start at 14 + 12 + 18 = 44, and the 18 bytes between header and pixels hold 18 / 3 =
    // 6 entries. Reading a full 256 would run into the pixel data.
    TBmpFile os2Short = os2;
    os2Short.palette = pal;  // the data offset marks a table of 6 entries
    cases.push_back({"pal8 OS/2 short table", os2Short, pf8bit, kPicture});
    TBmpFile gap = f;
    gap.offBits = 14 + 40 + 6 * 4 + 7;  // unused bytes between table and pixels
    cases.push_back({"pal8 data offset", gap, pf8bit, kPicture});
  }
  {
    TBmpFile f;
    f.bitCount = 4;
    f.palette = pal;
    f.clrUsed = 6;
    // Two pixels share a byte, the left one in the high nibble: 0x34, 0x50 gives 3, 4, 5 and an
    // unused nibble. The 2 bytes are padded to 4.
    f.pixels = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};
    cases.push_back({"pal4", f, pf4bit, kPicture});
    // Four pixels share a byte, leftmost in the top bits: 0b00011000 is 0, 1, 2 and 0b11000000 is
    // 3, 0, 0. Four colours cannot hold black and grey, so the bottom row is white, red, red
    // instead of that of kPicture.
    TBmpFile two;
    two.bitCount = 2;
    two.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    two.pixels = {0b11000000, 0, 0, 0, 0b00011000, 0, 0, 0};
    cases.push_back({"pal2 becomes 4-bit", two, pf4bit, {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0xFF0000, 0xFF0000}}});
  }
  {
    TBmpFile f;
    f.bitCount = 1;
    f.palette = {0x102030, 0xFFEEDD};
    // The leftmost pixel is the highest bit, so 101 is the bottom row and 010 the top one.
    f.pixels = {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0};
    cases.push_back({"pal1", f, pf1bit, {{0x102030, 0xFFEEDD, 0x102030}, {0xFFEEDD, 0x102030, 0xFFEEDD}}});
  }
  // 16-bit: red 0x7C00 / green 0x03E0 / blue 0x001F (5-5-5) and 0xF800 / 0x07E0 / 0x001F (5-6-5).
  const Rows rows555 = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x848484}};
  {
    TBmpFile f;
    f.bitCount = 16;
    // Little-endian words, three to a row with 2 bytes of padding. The grey is 0x4210, which is 16
    // of 31 in each channel; widened by repeating the top bits, 16 << 3 | 16 >> 2 gives 0x84, not
    // 0x80, hence rows555 rather than kPicture.
    f.pixels = {0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0};
    cases.push_back({"rgb16 plain is 15-bit", f, pf15bit, rows555});
    TBmpFile bf = f;
    bf.compression = 3;
    bf.masks = {0x7C00, 0x03E0, 0x001F};
    cases.push_back({"rgb16 5-5-5 masks", bf, pf15bit, rows555});
    // Green has 6 bits here. The word 0x8410 holds 16, 32, 16: red and blue widen to 0x84, but
    // green to 32 << 2 | 32 >> 4 = 0x82, so the expected grey is 0x848284.
    TBmpFile m565;
    m565.bitCount = 16;
    m565.compression = 3;
    m565.masks = {0xF800, 0x07E0, 0x001F};
    m565.pixels = {0xFF, 0xFF, 0x00, 0x00, 0x10, 0x84, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0};
    cases.push_back({"rgb16 5-6-5 masks", m565, pf16bit, {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x848284}}});
    TBmpFile v4 = m565;
    v4.infoSize = 108;
    cases.push_back({"rgb16 5-6-5 in a v4 header", v4, pf16bit, {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x848284}}});
    // 4-4-4 with 4 bits of alpha: widened channels, alpha in the fourth byte.
    TBmpFile a4 = m565;
    a4.infoSize = 124;
    a4.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // Each 4-bit value widens by repeating itself. The word 0x7888 has alpha 7 and three channels
    // of 8, which gives 0x77888888, and 0x80F0 becomes 0x8800FF00.
    a4.pixels = {0xFF, 0xFF, 0x00, 0x00, 0x88, 0x78, 0, 0, 0x00, 0xFF, 0xF0, 0x80, 0x0F, 0x00, 0, 0};
    cases.push_back({"rgba16 4-4-4-4", a4, pf32bit,
                     {{0xFFFF0000, 0x8800FF00, 0x000000FF}, {0xFFFFFFFF, 0x00000000, 0x77888888}}});
    // 2-3-1 without alpha: 24-bit.
    TBmpFile odd = m565;
    // Channels of 2, 3 and 1 bits check that scaling follows the width of each mask. The word 0x25
    // holds red 2 of 3, green 2 of 7 and blue 1 of 1, which widen to 0xAA, 0x49 and 0xFF.
    odd.masks = {0x0030, 0x000E, 0x0001};
    odd.pixels = {0x3F, 0, 0x00, 0, 0x25, 0, 0, 0, 0x30, 0, 0x0E, 0, 0x01, 0, 0, 0};
    cases.push_back({"rgb16 2-3-1", odd, pf24bit, {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0xAA49FF}}});
  }
  {
    TBmpFile f;
    f.bitCount = 32;
    // Every pixel has its own value in the fourth byte (0x11 to 0x66), so a lost or misplaced one
    // shows. Rows of 4-byte pixels need no padding.
    f.pixels = {0xFF, 0xFF, 0xFF, 0x11, 0, 0, 0, 0x22, 0x80, 0x80, 0x80, 0x33,
                0, 0, 0xFF, 0x44, 0, 0xFF, 0, 0x55, 0xFF, 0, 0, 0x66};
    cases.push_back({"rgb32 keeps the fourth byte", f, pf32bit,
                     {{0x44FF0000, 0x5500FF00, 0x660000FF}, {0x11FFFFFF, 0x22000000, 0x33808080}}});
    // With bit fields and no alpha mask the fourth byte belongs to no channel, so the same pixel
    // bytes now load as 24-bit and the 0x11 to 0x66 values are gone.
    TBmpFile bf = f;
    bf.compression = 3;
    bf.masks = {0xFF0000, 0xFF00, 0xFF};
    cases.push_back({"rgb32 default masks", bf, pf24bit, kPicture});
    TBmpFile swapped = bf;  // red and blue masks exchanged
    swapped.masks = {0xFF, 0xFF00, 0xFF0000};
    cases.push_back({"rgb32 swapped masks", swapped, pf24bit,
                     {{0x0000FF, 0x00FF00, 0xFF0000}, {0xFFFFFF, 0x000000, 0x808080}}});
    // A fourth mask, held inside the 56-byte header, makes the top byte alpha, and the picture is
    // 32-bit again.
    TBmpFile alpha = bf;
    alpha.infoSize = 56;
    alpha.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    cases.push_back({"rgba32 v3 header", alpha, pf32bit,
                     {{0x44FF0000, 0x5500FF00, 0x660000FF}, {0x11FFFFFF, 0x22000000, 0x33808080}}});
    TBmpFile abf = alpha;
    abf.infoSize = 40;
    abf.compression = 6;  // alpha bit fields: four masks after the header
    cases.push_back({"rgba32 alpha bit fields", abf, pf32bit,
                     {{0x44FF0000, 0x5500FF00, 0x660000FF}, {0x11FFFFFF, 0x22000000, 0x33808080}}});
    // The grey word 0x20080200 holds 0x200 in each 10-bit channel, and 0x200 >> 2 is 0x80. The
    // black pixel at byte 4 is left as assign zeroed it.
    TBmpFile wide = bf;  // 10 bits a channel: the top 8 count
    wide.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    wide.pixels.assign(24, 0);
    Put32(wide.pixels, 0, 0x3FFFFFFF);
    Put32(wide.pixels, 8, 0x20080200);
    Put32(wide.pixels, 12, 0x3FF00000);
    Put32(wide.pixels, 16, 0x000FFC00);
    Put32(wide.pixels, 20, 0x000003FF);
    cases.push_back({"rgb32 10-10-10", wide, pf24bit, kPicture});
  }
  return cases;
}

TEST(BitmapReader, DecodesEveryFormatToItsPixelFormat) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    TBitmap bmp;
    const auto file = c.file.Build();
    ASSERT_NO_THROW(LoadBitmapFromBuffer(file.data(), file.size(), bmp));
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 2);
    EXPECT_EQ(Pixels(bmp), c.expected);
    // The 12-byte header alone sets the OS/2 mark, which later decides the form SaveBitmapFile
    // writes.
    EXPECT_EQ(bmp.OS2Format(), c.file.infoSize == 12);
  }
}

TEST(BitmapReader, ShortColourTableIsPaddedWithBlackAndStrayIndicesShowBlack) {
  TBmpFile f;
  f.bitCount = 8;
  f.width = 4;
  f.height = 1;
  f.clrUsed = 2;
  f.palette = {0x112233, 0x445566};
  f.pixels = {0, 1, 2, 255};
  TBitmap bmp = Load(f.Build());
  ASSERT_EQ(bmp.Palette().size(), 256u);
  // TRGBQuad lists blue first, so 0x445566 reads back as 0x66, 0x55, 0x44.
  EXPECT_EQ(bmp.Palette()[1], (TRGBQuad{0x66, 0x55, 0x44, 0}));
  // Indices 2 and 255 lie past the two stored colours and fall on the black padding entries.
  EXPECT_EQ(Pixels(bmp), (Rows{{0x112233, 0x445566, 0, 0}}));
  // Stored indices are kept as they stand.
  EXPECT_EQ(bmp.ScanLine(0)[3], 255);
}

TEST(BitmapReader, PixelDataCutShortKeepsWhatIsThereAndLeavesTheRestZero) {
  TBmpFile f;
  f.bitCount = 24;
  f.width = 2;
  f.height = 3;
  // Bottom row complete, middle row cut in its second pixel, top row missing.
  f.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10};
  TBitmap bmp = Load(f.Build());
  // Rows are 6 bytes padded to 8, so the 12 bytes given fill the bottom row and 4 bytes of the
  // middle one. Of its second pixel only the blue byte, 10, was there, which gives 0x00000A.
  EXPECT_EQ(Pixels(bmp), (Rows{{0, 0}, {0x090807, 0x00000A}, {0x030201, 0x060504}}));
  // No pixel data at all, also with a data offset past the end.
  f.pixels.clear();
  EXPECT_EQ(Pixels(Load(f.Build())), (Rows{{0, 0}, {0, 0}, {0, 0}}));
  f.offBits = 10000;
  auto file = f.Build();
  // Build has filled the file up to byte 10000; cutting it back to 54 leaves the headers alone,
  // with an offset that points far past the end.
  file.resize(54);
  EXPECT_EQ(Pixels(Load(file)), (Rows{{0, 0}, {0, 0}, {0, 0}}));
}

TEST(BitmapReader, RejectsDamagedHeadersWithTheirMessages) {
  TBmpFile good;
  good.bitCount = 8;
  good.palette = {0x000000, 0xFFFFFF};
  good.clrUsed = 2;
  good.pixels.assign(8, 1);
  // Proves that the base file loads, so each refusal below comes from the one change its case
  // makes.
  ASSERT_EQ(LoadError(good.Build()), "loaded");

  const std::string notValid = "Bitmap image is not valid";
  const std::string readError = "Stream read error";
  struct Case {
    // The field change runs before Build and the bytes change after it. Most cases set one of
    // them; "cut in masks" and "cut in OS/2 header" need both, first to choose a layout and then
    // to cut inside it.
    const char* name;
    std::function<void(TBmpFile&)> field;             // a change of a field, or
    std::function<void(std::vector<uint8_t>&)> bytes;  // a change of the built bytes
    std::string message;
  };
  // A wrong value gives one message and missing bytes another, and the order of checks shows:
  // "hello" is refused for its signature though it is shorter than a file header, while a lone 'B'
  // is a read error. The count of 200 colours asks for 800 bytes where 16 follow the header. The
  // "too many pixels" size, 32768 x 8193, is one row more than 2^28 pixels, the amount
  // VeryWidePictureWithLittleDataLoadsUpToTheCap loads.
  const std::vector<Case> cases = {
      {"signature", nullptr, [](auto& b) { b[1] = 'A'; }, notValid},
      {"text file", nullptr, [](auto& b) { b = {'h', 'e', 'l', 'l', 'o'}; }, notValid},
      {"planes 2", [](TBmpFile& f) { f.planes = 2; }, nullptr, notValid},
      {"planes 0", [](TBmpFile& f) { f.planes = 0; }, nullptr, notValid},
      {"3 bits", [](TBmpFile& f) { f.bitCount = 3; }, nullptr, notValid},
      {"64 bits", [](TBmpFile& f) { f.bitCount = 64; }, nullptr, notValid},
      {"compression JPEG", [](TBmpFile& f) { f.compression = 4; }, nullptr, notValid},
      {"RLE4 on 8 bits", [](TBmpFile& f) { f.compression = 2; }, nullptr, notValid},
      {"RLE8 on 4 bits", [](TBmpFile& f) { f.compression = 1; f.bitCount = 4; }, nullptr, notValid},
      {"bit fields on 8 bits", [](TBmpFile& f) { f.compression = 3; }, nullptr, notValid},
      {"RLE top-down", [](TBmpFile& f) { f.compression = 1; f.height = -2; }, nullptr, notValid},
      {"negative width", [](TBmpFile& f) { f.width = -3; }, nullptr, notValid},
      {"smallest height", [](TBmpFile& f) { f.height = INT32_MIN; }, nullptr, notValid},
      {"header size 13", [](TBmpFile& f) { f.infoSize = 13; }, nullptr, notValid},
      {"header size 0", nullptr, [](auto& b) { Put32(b, 14, 0); }, notValid},
      {"empty file", nullptr, [](auto& b) { b.clear(); }, readError},
      {"only B", nullptr, [](auto& b) { b.resize(1); }, readError},
      {"cut in file header", nullptr, [](auto& b) { b.resize(12); }, readError},
      {"cut in info header", nullptr, [](auto& b) { b.resize(40); }, readError},
      {"header size past the end", nullptr, [](auto& b) { Put32(b, 14, 0xFFFFFFF0); }, readError},
      {"cut in colour table", nullptr, [](auto& b) { b.resize(14 + 40 + 6); }, readError},
      {"colour count past the end", [](TBmpFile& f) { f.clrUsed = 200; }, nullptr, readError},
      {"cut in masks",
       [](TBmpFile& f) { f.bitCount = 16; f.compression = 3; f.palette.clear(); f.clrUsed = 0; },
       [](auto& b) { b.resize(14 + 40 + 6); }, readError},
      {"cut in OS/2 header", [](TBmpFile& f) { f.infoSize = 12; }, [](auto& b) { b.resize(20); }, readError},
      {"too many pixels", [](TBmpFile& f) { f.width = 1 << 15; f.height = (1 << 13) + 1; }, nullptr, "Not enough memory"},
      {"absurd size", [](TBmpFile& f) { f.width = INT32_MAX; f.height = INT32_MAX; }, nullptr, "Not enough memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy each time, so one case's damage does not carry over into the next.
    TBmpFile f = good;
    if (c.field) c.field(f);
    auto bytes = f.Build();
    if (c.bytes) c.bytes(bytes);
    EXPECT_EQ(LoadError(bytes), c.message);
  }
}

TEST(BitmapReader, FailureLeavesTheBitmapAsItWas) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(2, 2);
  bmp.SetPixelBGRA(1, 1, 0xAABBCCDD);
  // Format, size, a pixel and the OS/2 mark are all set to values the file would change, so a
  // reader that wrote into the bitmap before finishing its checks would be caught.
  bmp.SetOS2Format(true);
  TBmpFile f;
  f.planes = 3;
  const auto bytes = f.Build();
  EXPECT_THROW(LoadBitmapFromBuffer(bytes.data(), bytes.size(), bmp), Exception);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.PixelBGRA(1, 1), 0xAABBCCDDu);
  EXPECT_TRUE(bmp.OS2Format());
  // A good Windows file clears the OS/2 mark of the object it is read into.
  f.planes = 1;
  f.pixels.assign(24, 0);
  const auto good = f.Build();
  // Reuses the bitmap that still carries the mark; a new one could not show whether loading clears
  // it.
  LoadBitmapFromBuffer(good.data(), good.size(), bmp);
  EXPECT_FALSE(bmp.OS2Format());
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
}

TEST(BitmapReader, VeryWidePictureWithLittleDataLoadsUpToTheCap) {
  TBmpFile f;
  f.bitCount = 1;
  // Two rows of 2^27 pixels make 2^28 in all. At one bit each that is 16 MiB a row, filled from a
  // file with two bytes of pixel data.
  f.width = 1 << 27;
  f.height = 2;
  f.palette = {0x000000, 0xFFFFFF};
  f.pixels = {0xFF, 0x80};
  const auto file = f.Build();
  TBitmap bmp = Load(file);
  EXPECT_EQ(bmp.Width(), 1 << 27);
  // The bytes 0xFF, 0x80 light nine pixels, 0 to 8, so 8 is the last white one and 9 the first of
  // the zero fill.
  EXPECT_EQ(bmp.PixelBGRA(8, 1), 0xFFFFFFu);   // bottom row holds the data
  EXPECT_EQ(bmp.PixelBGRA(9, 1), 0u);
  EXPECT_EQ(bmp.PixelBGRA((1 << 27) - 1, 1), 0u);
  EXPECT_EQ(bmp.PixelBGRA(0, 0), 0u);
  // A lower cap refuses the same file before allocating.
  TBitmap small;
  try {
    LoadBitmapFromBuffer(file.data(), file.size(), small, int64_t{1} << 22);
    // FAIL records the failure and returns rather than throwing, so the handler below cannot
    // swallow it.
    FAIL() << "loaded past the cap";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not enough memory");
  }
}

TEST(BitmapReader, ZeroSizedPictureLoadsEmpty) {
  TBmpFile f;
  // Zero times the default height of 2: no pixel bytes are needed, and the pixel format is still
  // taken from the header.
  f.width = 0;
  TBitmap bmp = Load(f.Build());
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
}

TEST(BitmapReader, MissingFileSaysItCannotOpen) {
  TempDir dir;
  const std::string path = dir.File("nothing.bmp");
  TBitmap bmp;
  try {
    LoadBitmapFile(path, bmp);
    FAIL() << "loaded a missing file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
}

// ---- run-length files ---------------------------------------------------------------------

struct RleCase {
  // A run-length stream as the file stores it, and the palette indices it must leave in the
  // picture.
  const char* name;
  int width, height;
  std::vector<uint8_t> data;
  std::vector<std::vector<int>> indices;  // top row first
};

TEST(BitmapReader, RunLength8) {
  // Pairs are count and value; a count of 0 introduces an escape: 0 ends the line, 1 ends the
  // picture, 2 is a delta, and 3 or more is that many literal bytes padded to an even length. Rows
  // fill from the bottom up. In the first case 2, 7 and the literals 1, 2, 3 make five pixels for
  // a row of four, so the 3 is dropped. In "delta skips pixels" the position after one pixel moves
  // right 2 and up 1, which puts the 6 at column 3 of the middle row. Skipped pixels stay 0.
  const std::vector<RleCase> cases = {
      {"runs and an absolute run", 4, 2,
       {2, 7, 0, 3, 1, 2, 3, 0, /*eol*/ 0, 0, 4, 9, /*eob*/ 0, 1},
       {{9, 9, 9, 9}, {7, 7, 1, 2}}},
      {"a run past the row end is clipped", 3, 2, {200, 5, 0, 0, 1, 6, 0, 1}, {{6, 0, 0}, {5, 5, 5}}},
      {"absolute run past the row end", 2, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2}}},
      {"delta skips pixels", 4, 3, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 6}, {5, 0, 0, 0}}},
      {"delta past the picture ends it", 2, 2, {1, 5, 0, 2, 0, 200, 1, 6}, {{0, 0}, {5, 0}}},
      {"delta past the row end", 2, 2, {1, 5, 0, 2, 250, 0, 1, 6, 0, 0, 1, 4}, {{4, 0}, {5, 0}}},
      {"lines past the picture", 1, 1, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3}, {{1}}},
      {"cut short in a run", 3, 2, {3, 4, 0, 0, 1}, {{0, 0, 0}, {4, 4, 4}}},
      {"cut short in an absolute run", 4, 1, {0, 4, 8, 9}, {{8, 9, 0, 0}}},
      {"cut short in a delta", 4, 1, {1, 3, 0, 2, 1}, {{3, 0, 0, 0}}},
      {"no end marker", 2, 1, {2, 3}, {{3, 3}}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpFile f;
    f.bitCount = 8;
    f.compression = 1;
    f.width = c.width;
    f.height = c.height;
    f.clrUsed = 16;
    // All 16 colours are black because the test looks at indices, not at colours.
    f.palette.assign(16, 0);
    f.pixels = c.data;
    TBitmap bmp = Load(f.Build());
    ASSERT_EQ(bmp.PixelFormat(), pf8bit);
    std::vector<std::vector<int>> got(c.height, std::vector<int>(c.width));
    // Indices are read straight from the rows; Pixels would turn each of them into the same black.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) got[y][x] = bmp.ScanLine(y)[x];
    EXPECT_EQ(got, c.indices);
  }
}

TEST(BitmapReader, RunLength4) {
  // The value byte holds two indices used in turn, high nibble first, wherever the run starts: in
  // "odd start" 3, 0xAB begins at column 1 and still gives 10, 11, 10. Five literals take 3 bytes,
  // 0x34 0x56 0x70, and the 0xEE after them is padding to an even length that must be skipped.
  const std::vector<RleCase> cases = {
      {"runs alternate the two nibbles", 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
      {"absolute run of odd length, padded to a word", 6, 2,
       {0, 5, 0x34, 0x56, 0x70, 0xEE, 1, 0x80, 0, 0, 1, 0xF0, 0, 1}, {{15, 0, 0, 0, 0, 0}, {3, 4, 5, 6, 7, 8}}},
      {"run past the row end", 3, 1, {9, 0x78, 0, 1}, {{7, 8, 7}}},
      {"odd start", 4, 1, {1, 0x90, 3, 0xAB, 0, 1}, {{9, 10, 11, 10}}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpFile f;
    f.bitCount = 4;
    f.compression = 2;
    f.width = c.width;
    f.height = c.height;
    // The colour count stays 0, which stands for the full table of the bit depth, so 16 entries
    // must be present.
    f.palette.assign(16, 0);
    f.pixels = c.data;
    TBitmap bmp = Load(f.Build());
    ASSERT_EQ(bmp.PixelFormat(), pf4bit);
    std::vector<std::vector<int>> got(c.height, std::vector<int>(c.width));
    // The loaded rows stay packed two pixels to a byte: an even column is the high nibble, an odd
    // one the low nibble.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) got[y][x] = (bmp.ScanLine(y)[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
    EXPECT_EQ(got, c.indices);
  }
}

// ---- the writer ------------------------------------------------------------------------------

void ExpectSamePicture(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.RowBytes(), b.RowBytes());
  // Limits the comparison to bytes that hold pixels, leaving row padding out. At 1 bit, 33 pixels
  // need (33 + 7) / 8 = 5 of the 8 bytes of a row. The unused bits of the last such byte are still
  // compared.
  const size_t bits = static_cast<size_t>(a.Width()) * a.BitsPerPixel();
  for (int y = 0; y < a.Height(); ++y)
    ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), (bits + 7) / 8), 0) << "row " << y;
}

TEST(BitmapWriter, RoundTripsEveryPixelFormat) {
  TempDir dir;
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  // No width is a multiple of 8, so 1-bit rows end inside a byte, and 33 also spills into a second
  // 4-byte group.
  const int widths[] = {1, 5, 13, 33};
  uint32_t seed = 1;
  for (TPixelFormat format : formats) {
    for (int width : widths) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " width " << width);
      const TBitmap original = RandomPicture(width, 7, format, seed++);
      const std::string path = dir.File("round.bmp");
      SaveBitmapFile(path, original);
      TBitmap back;
      LoadBitmapFile(path, back);
      ExpectSamePicture(original, back);
      // Relies on the palette formats coming first in TPixelFormat; the comparison stands for "has
      // a colour table".
      if (format <= pf8bit) {
        EXPECT_EQ(back.Palette(), original.Palette());
      }
      EXPECT_FALSE(back.OS2Format());
    }
  }
}

TEST(BitmapWriter, WritesTheWindowsHeadersAndBottomUpPaddedRows) {
  struct Case {
    TPixelFormat format;
    uint16_t bits;
    uint32_t compression;
    // Bytes between the headers and the pixels: 4 for each palette entry, or the three masks of
    // 5-6-5. The 15-bit form needs none, since uncompressed 16-bit data already means 5-5-5.
    size_t tableBytes;
  };
  const Case cases[] = {{pf1bit, 1, 0, 8},      {pf4bit, 4, 0, 64},   {pf8bit, 8, 0, 1024}, {pf15bit, 16, 0, 0},
                        {pf16bit, 16, 3, 12},  {pf24bit, 24, 0, 0},  {pf32bit, 32, 0, 0}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format);
    TBitmap bmp = RandomPicture(3, 2, c.format, 7);
    // Junk in the padding must not reach the file.
    for (int y = 0; y < 2; ++y)
      for (size_t i = (3 * bmp.BitsPerPixel() + 7) / 8; i < bmp.RowBytes(); ++i) bmp.ScanLine(y)[i] = 0xCD;
    const std::string path = dir.File("h.bmp");
    SaveBitmapFile(path, bmp);
    const auto b = ReadBytes(path);
    const size_t stride = bmp.RowBytes();
    const size_t offBits = 14 + 40 + c.tableBytes;
    ASSERT_EQ(b.size(), offBits + 2 * stride);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Get32(b, 2), b.size());
    EXPECT_EQ(Get32(b, 10), offBits);
    EXPECT_EQ(Get32(b, 14), 40u);
    EXPECT_EQ(Get32(b, 18), 3u);
    EXPECT_EQ(Get32(b, 22), 2u);
    EXPECT_EQ(Get16(b, 26), 1u);
    EXPECT_EQ(Get16(b, 28), c.bits);
    EXPECT_EQ(Get32(b, 30), c.compression);
    EXPECT_EQ(Get32(b, 34), 2 * stride);
    if (c.format == pf16bit) {
      // Masks follow the 40-byte header in the order red, green, blue, which is where the reader
      // looks for them.
      EXPECT_EQ(Get32(b, 54), 0xF800u);
      EXPECT_EQ(Get32(b, 58), 0x07E0u);
      EXPECT_EQ(Get32(b, 62), 0x001Fu);
    }
    if (c.format <= pf8bit) {
      EXPECT_EQ(Get32(b, 46), c.tableBytes / 4);
      EXPECT_EQ(b[54], bmp.Palette()[0].rgbBlue);
      EXPECT_EQ(b[55], bmp.Palette()[0].rgbGreen);
      EXPECT_EQ(b[56], bmp.Palette()[0].rgbRed);
      EXPECT_EQ(b[57], 0);
    }
    // Bottom row first, padding zero.
    const size_t used = (3 * bmp.BitsPerPixel() + 7) / 8;
    // The file's row 0 is the bottom one, hence ScanLine(1 - fileRow). The bytes after used must
    // be zero although the bitmap's own were set to 0xCD.
    for (int fileRow = 0; fileRow < 2; ++fileRow) {
      const uint8_t* row = b.data() + offBits + fileRow * stride;
      EXPECT_EQ(std::memcmp(row, bmp.ScanLine(1 - fileRow), used), 0);
      for (size_t i = used; i < stride; ++i) EXPECT_EQ(row[i], 0) << "padding byte " << i;
    }
  }
}

TEST(BitmapWriter, SmallPaletteGivesAShortTableAndNoPaletteAFullBlackOne) {
  TempDir dir;
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetPalette({TRGBQuad{1, 2, 3, 0}, TRGBQuad{4, 5, 6, 0}, TRGBQuad{7, 8, 9, 0}});
  bmp.SetSize(2, 1);
  // Pixel 0 stays at the zero index SetSize left, so the row is 0, 2 and uses the first and last
  // of the three colours.
  bmp.ScanLine(0)[1] = 2;
  SaveBitmapFile(dir.File("p.bmp"), bmp);
  auto b = ReadBytes(dir.File("p.bmp"));
  EXPECT_EQ(Get32(b, 46), 3u);
  EXPECT_EQ(Get32(b, 10), 14u + 40 + 12);
  TBitmap back;
  LoadBitmapFile(dir.File("p.bmp"), back);
  // The quads are blue, green, red: 1, 2, 3 reads as 0x030201.
  EXPECT_EQ(Pixels(back), (Rows{{0x030201, 0x090807}}));

  // Index 2 now has no colour behind it. The writer still has to produce a table, and the file
  // comes back as two black pixels.
  bmp.SetPalette({});
  SaveBitmapFile(dir.File("q.bmp"), bmp);
  b = ReadBytes(dir.File("q.bmp"));
  EXPECT_EQ(Get32(b, 46), 256u);
  LoadBitmapFile(dir.File("q.bmp"), back);
  EXPECT_EQ(Pixels(back), (Rows{{0, 0}}));
}

TEST(BitmapWriter, WritesTheOs2FormOnlyForTheObjectReadFromAnOs2File) {
  TBmpFile f;
  f.infoSize = 12;
  f.bitCount = 4;
  f.palette = {0x112233, 0x445566, 0x778899};
  f.pixels = {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0};
  TBitmap bmp = Load(f.Build());
  ASSERT_TRUE(bmp.OS2Format());
  TempDir dir;
  SaveBitmapFile(dir.File("os2.bmp"), bmp);
  const auto b = ReadBytes(dir.File("os2.bmp"));
  // The reader accepted a table of 3 colours, but the 12-byte header has no count, so the writer
  // puts out all 16 entries of 3 bytes each. Pixels then start at 14 + 12 + 48 = 74.
  const size_t offBits = 14 + 12 + 16 * 3;
  ASSERT_EQ(b.size(), offBits + 8);
  EXPECT_EQ(Get32(b, 10), offBits);
  EXPECT_EQ(Get32(b, 14), 12u);
  EXPECT_EQ(Get16(b, 18), 3u);
  EXPECT_EQ(Get16(b, 20), 2u);
  EXPECT_EQ(Get16(b, 22), 1u);
  EXPECT_EQ(Get16(b, 24), 4u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 26, b.begin() + 32), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
  TBitmap back;
  LoadBitmapFile(dir.File("os2.bmp"), back);
  EXPECT_TRUE(back.OS2Format());
  ExpectSamePicture(bmp, back);
  EXPECT_EQ(Pixels(back), Pixels(bmp));

  // A copy is a new object: Windows form.
  TBitmap copy;
  // Assign carries the picture over without the OS/2 mark, so the same pixels are saved with a
  // 40-byte header.
  copy.Assign(bmp);
  SaveBitmapFile(dir.File("copy.bmp"), copy);
  EXPECT_EQ(Get32(ReadBytes(dir.File("copy.bmp")), 14), 40u);

  // A 16-bit picture has no OS/2 form that keeps its colours.
  bmp.SetPixelFormat(pf16bit);
  SaveBitmapFile(dir.File("565.bmp"), bmp);
  const auto b565 = ReadBytes(dir.File("565.bmp"));
  EXPECT_EQ(Get32(b565, 14), 40u);
  LoadBitmapFile(dir.File("565.bmp"), back);
  EXPECT_EQ(back.PixelFormat(), pf16bit);
}

TEST(BitmapWriter, EmptyPictureGivesAHeaderOnlyFileThatReadsBack) {
  TempDir dir;
  TBitmap empty;
  SaveBitmapFile(dir.File("e.bmp"), empty);
  // 14 + 40 bytes: both headers, with no table and no pixels.
  EXPECT_EQ(ReadBytes(dir.File("e.bmp")).size(), 54u);
  TBitmap back;
  LoadBitmapFile(dir.File("e.bmp"), back);
  EXPECT_TRUE(back.Empty());
}

TEST(BitmapWriter, ReadOnlyTargetIsRefusedAndKept) {
  TempDir dir;
  const std::string path = dir.File("ro.bmp");
  WriteBytes(path, {'k', 'e', 'e', 'p'});
  // The folder stays writable, and on POSIX that alone is enough to rename a new file over this
  // one. The refusal therefore has to come from the target file's own mode.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  try {
    SaveBitmapFile(path, RandomPicture(4, 4, pf24bit, 3));
    FAIL() << "wrote over a read-only file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path);
  }
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // One entry in the folder means the refused save left no temporary file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(BitmapWriter, ReplacesAnExistingWritableFile) {
  TempDir dir;
  const std::string path = dir.File("old.bmp");
  WriteBytes(path, std::vector<uint8_t>(5000, 0x55));
  const TBitmap pic = RandomPicture(5, 3, pf24bit, 11);
  SaveBitmapFile(path, pic);
  TBitmap back;
  LoadBitmapFile(path, back);
  ExpectSamePicture(pic, back);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(BitmapWriter, LargePictureRoundTrips) {
  // More rows than one write buffer holds.
  TempDir dir;
  // Rows of 4500 bytes times 1100 make 4,950,000 bytes of pixels.
  const TBitmap pic = RandomPicture(1500, 1100, pf24bit, 5);
  SaveBitmapFile(dir.File("big.bmp"), pic);
  TBitmap back;
  LoadBitmapFile(dir.File("big.bmp"), back);
  ExpectSamePicture(pic, back);
}

// ---- the bmpsuite corpus ----------------------------------------------------------------------

struct ManifestEntry {
  // Relative to the test data folder, as LoadSuite expects it.
  std::string path;
  int width = 0, height = 0;
};

// Picks the manifest rows of kind "bmp" whose path lies under the given bmpsuite folder. A
// manifest that cannot be opened gives an empty list, not an error, so callers that need files
// must check the count.
std::vector<ManifestEntry> BmpSuite(const std::string& folder) {
  std::vector<ManifestEntry> out;
  std::ifstream in(test::TestDataDir() / "MANIFEST.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Rows with fewer than five columns are dropped first, which keeps the indexing after it in
    // range. rfind with position 0 matches at the start of the path only, so it works as a
    // starts-with test.
    if (cols.size() < 5 || cols[2] != "bmp" || cols[1].rfind("bmpsuite/" + folder + "/", 0) != 0) continue;
    ManifestEntry e;
    e.path = cols[1];
    // An empty size column leaves 0; std::stoi would throw on it.
    if (!cols[3].empty()) e.width = std::stoi(cols[3]);
    if (!cols[4].empty()) e.height = std::stoi(cols[4]);
    out.push_back(e);
  }
  return out;
}

TBitmap LoadSuite(const std::string& rel) {
  TBitmap bmp;
  LoadBitmapFile((test::TestDataDir() / rel).string(), bmp);
  return bmp;
}

TEST(BitmapSuite, EveryGoodFileLoadsWithItsSize) {
  KAVLO_REQUIRE_TESTDATA();
  const auto good = BmpSuite("g");
  // Without a minimum, an empty manifest would let the loop below pass without loading anything.
  ASSERT_GE(good.size(), 27u);
  for (const auto& e : good) {
    SCOPED_TRACE(e.path);
    TBitmap bmp;
    ASSERT_NO_THROW(bmp = LoadSuite(e.path));
    EXPECT_EQ(bmp.Width(), e.width);
    EXPECT_EQ(bmp.Height(), e.height);
  }
}

TEST(BitmapSuite, PixelFormatsOfGoodFiles) {
  KAVLO_REQUIRE_TESTDATA();
  // The same rules as in FormatCases, on real files: plain 16-bit is 5-5-5, bit-field 32-bit
  // without alpha is 24-bit, and a colour table in a 16 or 24-bit file does not change the format.
  const std::map<std::string, TPixelFormat> expected = {
      {"pal1", pf1bit},      {"pal4", pf4bit},          {"pal4rle", pf4bit},        {"pal8", pf8bit},
      {"pal8rle", pf8bit},   {"pal8os2", pf8bit},       {"rgb16", pf15bit},         {"rgb16bfdef", pf15bit},
      {"rgb16-565", pf16bit}, {"rgb16-565pal", pf16bit}, {"rgb24", pf24bit},        {"rgb24pal", pf24bit},
      {"rgb32", pf32bit},    {"rgb32bf", pf24bit},      {"rgb32bfdef", pf24bit},
  };
  for (const auto& [name, format] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadSuite("bmpsuite/g/" + name + ".bmp").PixelFormat(), format);
  }
  EXPECT_TRUE(LoadSuite("bmpsuite/g/pal8os2.bmp").OS2Format());
  EXPECT_FALSE(LoadSuite("bmpsuite/g/pal8.bmp").OS2Format());
}

TEST(BitmapSuite, FilesOfOnePictureShowTheSamePixels) {
  KAVLO_REQUIRE_TESTDATA();
  // The suite stores one picture in many ways; each group's files must decode alike.
  const std::vector<std::vector<std::string>> groups = {
      {"g/pal1", "g/pal1wb"},
      {"g/pal4", "g/pal4rle"},
      {"g/pal8", "g/pal8-0", "g/pal8os2", "g/pal8rle", "g/pal8topdown", "g/pal8v4", "g/pal8v5", "q/pal8offs",
       "q/pal8os2sp", "q/pal8os2v2", "q/pal8os2v2-16", "q/pal8oversizepal", "q/pal8os2-hs", "q/pal8os2-sz",
       "q/pal8os2v2-sz", "q/pal8os2v2-40sz"},
      {"g/rgb16", "g/rgb16bfdef"},
      {"g/rgb16-565", "g/rgb16-565pal"},
      {"g/rgb24", "g/rgb24pal", "g/rgb32", "g/rgb32bf", "g/rgb32bfdef", "q/rgb24largepal", "q/rgb32h52",
       "q/rgb32-xbgr", "q/rgb24prof", "q/rgb24lprof", "q/rgb32fakealpha"},
      {"q/rgba32-1", "q/rgba32-2", "q/rgba32abf", "q/rgba32h56"},
  };
  for (const auto& group : groups) {
    const TBitmap first = LoadSuite("bmpsuite/" + group[0] + ".bmp");
    // The first name decides for its whole group whether the fourth byte counts.
    const bool alpha = group[0].find("rgba") != std::string::npos;
    // Clears the fourth byte for groups without alpha, because a plain 32-bit file keeps whatever
    // that byte held while its 24-bit twin has none. Comparing them unmasked would fail on equal
    // colours.
    auto colours = [&](const TBitmap& b) {
      Rows rows = Pixels(b);
      if (!alpha)
        for (auto& r : rows)
          for (auto& p : r) p &= 0xFFFFFF;
      return rows;
    };
    const Rows want = colours(first);
    for (size_t i = 1; i < group.size(); ++i) {
      SCOPED_TRACE(group[i]);
      TBitmap other;
      ASSERT_NO_THROW(other = LoadSuite("bmpsuite/" + group[i] + ".bmp"));
      // Comparing inside EXPECT_TRUE reports a mismatch without printing both pixel tables.
      EXPECT_TRUE(colours(other) == want);
    }
  }
}

TEST(BitmapSuite, BadAndQuestionableFilesFailCleanlyOrLoad) {
  KAVLO_REQUIRE_TESTDATA();
  int loaded = 0, total = 0;
  // Walks the folders themselves rather than the manifest. Either outcome is accepted for a file,
  // but a loaded picture must keep within the pixel cap and a refusal must use one of the reader's
  // three messages.
  for (const char* folder : {"b", "q", "x"}) {
    for (const auto& entry : fs::directory_iterator(test::TestDataDir() / "bmpsuite" / folder)) {
      if (entry.path().extension() != ".bmp") continue;
      SCOPED_TRACE(entry.path().string());
      ++total;
      TBitmap bmp;
      try {
        LoadBitmapFile(entry.path().string(), bmp);
        ++loaded;
        EXPECT_LE(int64_t{bmp.Width()} * bmp.Height(), kMaxPicturePixels);
      } catch (const Exception& e) {
        const std::string m = e.Message();
        EXPECT_TRUE(m == "Bitmap image is not valid" || m == "Stream read error" || m == "Not enough memory") << m;
      }
    }
  }
  // Lower bounds on both counts, so empty folders or a reader that refuses nearly everything
  // cannot pass.
  EXPECT_GE(total, 40);
  EXPECT_GE(loaded, 30);
}

TEST(BitmapSuite, KnownBadFilesGiveTheirMessages) {
  KAVLO_REQUIRE_TESTDATA();
  const std::map<std::string, std::string> expected = {
      {"b/badplanes", "Bitmap image is not valid"}, {"b/badbitcount", "Bitmap image is not valid"},
      {"b/badwidth", "Bitmap image is not valid"},  {"b/rletopdown", "Bitmap image is not valid"},
      {"b/reallybig", "Not enough memory"},         {"q/rgba64", "Bitmap image is not valid"},
      {"q/rgb24jpeg", "Bitmap image is not valid"}, {"q/rgb24png", "Bitmap image is not valid"},
  };
  for (const auto& [name, message] : expected) {
    SCOPED_TRACE(name);
    try {
      LoadSuite("bmpsuite/" + name + ".bmp");
      // ADD_FAILURE records the failure and carries on, so the remaining files are still tried;
      // FAIL would leave the test here.
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST(BitmapSuite, GoodFilesSurviveAWriteAndRead) {
  KAVLO_REQUIRE_TESTDATA();
  TempDir dir;
  for (const auto& e : BmpSuite("g")) {
    SCOPED_TRACE(e.path);
    const TBitmap original = LoadSuite(e.path);
    // Each file overwrites the previous out.bmp, so replacing an existing target is exercised on
    // the way.
    SaveBitmapFile(dir.File("out.bmp"), original);
    TBitmap back;
    LoadBitmapFile(dir.File("out.bmp"), back);
    ExpectSamePicture(original, back);
    // Decoded colours are compared as well as stored bytes, which also covers the palette that
    // ExpectSamePicture leaves out.
    EXPECT_EQ(Pixels(back), Pixels(original));
    EXPECT_EQ(back.OS2Format(), original.OS2Format());
  }
}

}  // namespace
}  // namespace kavlo
