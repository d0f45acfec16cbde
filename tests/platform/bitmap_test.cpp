// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/exception.h"

namespace kavlo {
namespace {

TBitmap OnePixel(TPixelFormat format, const std::vector<uint8_t>& stored,
                 const std::vector<TRGBQuad>& palette = {}) {
  TBitmap p;
  p.SetPixelFormat(format);
  if (!palette.empty()) p.SetPalette(palette);
  p.SetSize(1, 1);
  for (size_t k = 0; k < stored.size(); ++k) p.ScanLine(0)[k] = stored[k];
  return p;
}

std::vector<uint8_t> Stored(const TBitmap& p) {
  const size_t bytes = (static_cast<size_t>(p.Width()) * p.BitsPerPixel() + 7) / 8;
  return std::vector<uint8_t>(p.ScanLine(0), p.ScanLine(0) + bytes);
}

const std::vector<TRGBQuad> kPalette = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {0x10, 0x80, 0xF0, 0}};

// One pixel converted between formats, both by SetPixelFormat and by Draw: reducing keeps the
// top bits of each channel, widening repeats them in the low bits, palettes are looked up.
TEST(BitmapTest, PixelFormatConversions) {
  struct Case {
    const char* name;
    TPixelFormat from;
    std::vector<uint8_t> stored;
    TPixelFormat to;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"24 to 16, top bits", pf24bit, {0x0F, 0x87, 0xFF}, pf16bit, {0x21, 0xFC}},  // 11111 100001 00001
      {"24 to 15, top bits", pf24bit, {0x0F, 0x87, 0xFF}, pf15bit, {0x01, 0x7E}},  // 0 11111 10000 00001
      {"16 to 24, 0x1F widens to 0xFF", pf16bit, {0x1F, 0xF8}, pf24bit, {0xFF, 0x00, 0xFF}},
      {"16 to 24, repeated top bits", pf16bit, {0x41, 0x08}, pf24bit, {0x08, 0x08, 0x08}},  // 00001 000010 00001
      {"15 to 24, bit 15 ignored", pf15bit, {0x1F, 0x83}, pf24bit, {0xFF, 0xC6, 0x00}},  // x 00000 11000 11111
      {"15 to 16, green widened", pf15bit, {0x00, 0x02}, pf16bit, {0x20, 0x04}},  // green 10000 -> 100001
      {"16 to 15, green top bits", pf16bit, {0xE0, 0x07}, pf15bit, {0xE0, 0x03}},
      {"32 to 24, fourth byte dropped", pf32bit, {1, 2, 3, 4}, pf24bit, {1, 2, 3}},
      {"24 to 32, fourth byte 0", pf24bit, {1, 2, 3}, pf32bit, {1, 2, 3, 0}},
      {"palette to 24", pf8bit, {2}, pf24bit, {0x10, 0x80, 0xF0}},
      {"24 to palette, nearest", pf24bit, {0x11, 0x7F, 0xEE}, pf8bit, {2}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const bool palette = t.from == pf8bit || t.to == pf8bit;
    TBitmap converted = OnePixel(t.from, t.stored, palette ? kPalette : std::vector<TRGBQuad>{});
    if (t.to == pf8bit) {
      // Draw into a picture that already has the palette.
      TBitmap drawn = OnePixel(pf8bit, {0}, kPalette);
      drawn.Draw(converted);
      EXPECT_EQ(Stored(drawn), t.expected);
      continue;
    }
    TBitmap drawn;
    drawn.SetPixelFormat(t.to);
    drawn.SetSize(1, 1);
    drawn.Draw(converted);
    EXPECT_EQ(Stored(drawn), t.expected);
    converted.SetPixelFormat(t.to);
    EXPECT_EQ(converted.PixelFormat(), t.to);
    EXPECT_EQ(Stored(converted), t.expected);
  }
}

TEST(BitmapTest, PaletteLookups) {
  // 1-bit rows are read most significant bit first; an index past the palette reads as black.
  TBitmap bits;
  bits.SetPixelFormat(pf1bit);
  bits.SetPalette({{0, 0, 0xFF, 0}, {0xFF, 0, 0, 0}});
  bits.SetSize(3, 1);
  bits.ScanLine(0)[0] = 0x40;  // 0 1 0
  EXPECT_EQ(bits.PixelBGRA(0, 0), 0xFF0000u);
  EXPECT_EQ(bits.PixelBGRA(1, 0), 0x0000FFu);

  TBitmap nibbles;
  nibbles.SetPixelFormat(pf4bit);
  nibbles.SetPalette({{1, 1, 1, 0}, {2, 2, 2, 0}});
  nibbles.SetSize(2, 1);
  nibbles.ScanLine(0)[0] = 0x1F;  // indices 1 and 15 (past the palette)
  EXPECT_EQ(nibbles.PixelBGRA(0, 0), 0x020202u);
  EXPECT_EQ(nibbles.PixelBGRA(1, 0), 0u);

  // A 4-bit picture with a longer palette only ever stores the indices it can hold.
  std::vector<TRGBQuad> longPalette(20, TRGBQuad{0x80, 0x80, 0x80, 0});
  longPalette[18] = TRGBQuad{0xFF, 0xFF, 0xFF, 0};
  nibbles.SetPalette(longPalette);
  nibbles.SetPixelBGRA(0, 0, 0xFFFFFF);
  EXPECT_EQ(nibbles.ScanLine(0)[0] >> 4, 0);  // the nearest nameable entry, not entry 18 & 15
  EXPECT_EQ(nibbles.ScanLine(0)[0] & 0x0F, 0x0F);  // the neighbour is untouched

  // Carrying indices to a smaller format: an index past the palette becomes the entry nearest
  // black instead of spilling into the neighbouring pixel.
  TBitmap bytes;
  bytes.SetPixelFormat(pf8bit);
  bytes.SetPalette({{0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}});
  bytes.SetSize(2, 1);
  bytes.ScanLine(0)[0] = 200;
  bytes.ScanLine(0)[1] = 0;
  bytes.SetPixelFormat(pf4bit);
  EXPECT_EQ(bytes.ScanLine(0)[0], 0x10);
  EXPECT_EQ(bytes.PixelBGRA(1, 0), 0xFFFFFFu);
}

TEST(BitmapTest, AssignMakesAnIndependentCopy) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetPalette(kPalette);
  source.SetSize(3, 2);
  source.ScanLine(1)[2] = 2;
  source.SetOS2Format(true);
  TBitmap copy;
  copy.Assign(source);
  EXPECT_EQ(copy.PixelFormat(), pf8bit);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 2);
  EXPECT_EQ(copy.Palette(), kPalette);
  EXPECT_FALSE(copy.OS2Format());  // the mark belongs to the object that read the file
  source.ScanLine(1)[2] = 1;
  source.SetPalette({});
  source.SetSize(1, 1);
  EXPECT_EQ(copy.ScanLine(1)[2], 2);
  EXPECT_EQ(copy.Palette(), kPalette);
}

TEST(BitmapTest, SizeCapAndFailedSizesLeaveThePictureAlone) {
  TBitmap p;
  p.SetSize(4, 3);
  p.SetPixelBGRA(3, 2, 0x123456);
  for (auto [w, h] : {std::pair{16385, 16384}, std::pair{1 << 28, 2}, std::pair{-1, 3}, std::pair{3, -1}}) {
    try {
      p.SetSize(w, h);
      ADD_FAILURE() << w << "x" << h << " accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Not enough memory");
    }
    EXPECT_EQ(p.Width(), 4);
    EXPECT_EQ(p.Height(), 3);
    EXPECT_EQ(p.PixelBGRA(3, 2), 0x123456u);
  }
  // Exactly 2^28 pixels is allowed (1 bit each: 32 MiB).
  TBitmap largest;
  largest.SetPixelFormat(pf1bit);
  EXPECT_NO_THROW(largest.SetSize(1 << 28, 1));
  EXPECT_THROW(largest.ScanLine(1), Exception);
}

TEST(BitmapTest, ChangingTheSizeKeepsPixelsAndNewOnesAreZero) {
  for (TPixelFormat format : {pf4bit, pf24bit}) {
    TBitmap p;
    p.SetPixelFormat(format);
    p.SetSize(3, 2);
    // Padding that holds junk (as a file's row may) must not turn into pixels.
    for (int y = 0; y < 2; ++y)
      for (size_t k = 0; k < p.RowBytes(); ++k) p.ScanLine(y)[k] = 0xFF;
    p.SetPixelBGRA(0, 0, 0);
    const uint32_t white = p.PixelBGRA(1, 1);
    p.SetSize(6, 3);
    EXPECT_EQ(p.PixelBGRA(0, 0), 0u);
    EXPECT_EQ(p.PixelBGRA(2, 1), white);
    EXPECT_EQ(p.PixelBGRA(3, 0), p.PixelBGRA(0, 0)) << "format " << format;  // black, index 0
    EXPECT_EQ(p.PixelBGRA(5, 2), p.PixelBGRA(0, 0));
  }
}

TEST(BitmapTest, DrawCopiesTheOverlapAtTheOrigin) {
  TBitmap source;
  source.SetSize(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) source.SetPixelBGRA(x, y, static_cast<uint32_t>(0x10 * (x + 1) + 0x1000 * (y + 1)));
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(2, 4);
  target.SetPixelBGRA(1, 3, 0xAABBCC);
  target.Draw(source);
  EXPECT_EQ(target.PixelBGRA(1, 2), source.PixelBGRA(1, 2));
  EXPECT_EQ(target.PixelBGRA(0, 0), source.PixelBGRA(0, 0));
  EXPECT_EQ(target.PixelBGRA(1, 3), 0xAABBCCu);  // outside the source: untouched
}

TEST(BitmapTest, StretchDrawTakesTheSourcePixelUnderEachCentre) {
  // Column j takes source column (2j+1)*Ws div 2W, rows alike; formats are converted.
  TBitmap source;
  source.SetSize(4, 1);
  for (int x = 0; x < 4; ++x) source.SetPixelBGRA(x, 0, static_cast<uint32_t>(0x11 * (x + 1)));
  TBitmap target;
  target.SetSize(2, 2);
  target.StretchDraw(2, 2, source);
  EXPECT_EQ(target.PixelBGRA(0, 0), 0x22u);
  EXPECT_EQ(target.PixelBGRA(1, 1), 0x44u);

  TBitmap wide;
  wide.SetPixelFormat(pf16bit);
  wide.SetSize(7, 1);
  wide.StretchDraw(7, 1, source);
  const int columns[7] = {0, 0, 1, 2, 2, 3, 3};
  for (int j = 0; j < 7; ++j) {
    TBitmap expected;
    expected.SetPixelFormat(pf16bit);
    expected.SetSize(1, 1);
    expected.SetPixelBGRA(0, 0, source.PixelBGRA(columns[j], 0));
    EXPECT_EQ(wide.PixelBGRA(j, 0), expected.PixelBGRA(0, 0)) << j;
  }
}

TEST(BitmapTest, MovesCarryThePicture) {
  TBitmap a;
  a.SetSize(2, 2);
  a.SetPixelBGRA(1, 1, 0x010203);
  TBitmap b(std::move(a));
  EXPECT_EQ(b.PixelBGRA(1, 1), 0x010203u);
  EXPECT_TRUE(a.Empty());  // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty
}

}  // namespace
}  // namespace kavlo
