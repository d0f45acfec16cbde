// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kavlo {
namespace {

// Checks TransposePicture and CopyPixels on small pictures, both with fixed values and with random
// ones from fixed seeds. RandomPicture fills whole rows, padding included, and sets no palette, so
// SamePixels has to look only at the bits that belong to pixels. Transposition is expected to keep
// the format, the palette and the stored bits, and to leave the destination alone when the source
// is empty. A pixel copy instead converts to the format the destination already has, and an empty
// source empties it.
TBitmap RandomPicture(int w, int h, TPixelFormat format, std::mt19937& rng) {
  TBitmap p;
  p.SetPixelFormat(format);
  p.SetSize(w, h);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < h; ++y)
    for (size_t k = 0; k < p.RowBytes(); ++k) p.ScanLine(y)[k] = static_cast<uint8_t>(byte(rng));
  return p;
}

// Pixels compared through their stored bytes (row padding excluded).
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  // Unequal formats or sizes must end the comparison here, because the loops below use the row
  // length and height of a to read both pictures.
  if (a.PixelFormat() != b.PixelFormat() || a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const size_t bits = static_cast<size_t>(a.Width()) * a.BitsPerPixel();
  for (int y = 0; y < a.Height(); ++y) {
    // Bit 0 of a row is the top bit of byte 0. With five pixels of one bit the shifts run from 7
    // down to 3, and the three low bits, which may hold random filler, are not looked at.
    for (size_t bit = 0; bit < bits; ++bit)
      if (((a.ScanLine(y)[bit / 8] ^ b.ScanLine(y)[bit / 8]) >> (7 - bit % 8)) & 1) return false;
  }
  return true;
}

// ---- transposition -------------------------------------------------------------------------

TEST(TransposePictureTest, ThreeByTwoLandsOnTheDiagonalMirror) {
  TBitmap source;
  source.SetSize(3, 2);
  // The factors 1 to 6 give each pixel its own colour without a carry between channels: (2, 0)
  // holds 0x030609 and (0, 1) holds 0x04080C, so two swapped pixels cannot go unnoticed.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) source.SetPixelBGRA(x, y, static_cast<uint32_t>(0x010203 * (1 + x + 3 * y)));
  TBitmap destination;
  TransposePicture(source, destination);
  ASSERT_EQ(destination.PixelFormat(), pf24bit);
  ASSERT_EQ(destination.Width(), 2);
  ASSERT_EQ(destination.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(destination.PixelBGRA(x, y), source.PixelBGRA(y, x)) << x << "," << y;
  EXPECT_EQ(destination.PixelBGRA(0, 2), source.PixelBGRA(2, 0));  // top right -> bottom left
  EXPECT_EQ(destination.PixelBGRA(1, 0), source.PixelBGRA(0, 1));  // bottom left -> top right
}

TEST(TransposePictureTest, TwiceIsTheIdentityInEveryFormat) {
  std::mt19937 rng(1);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 37}, {37, 1}, {5, 5}, {8, 16}, {33, 70}, {70, 33}, {64, 64}, {11, 270}};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    for (auto [w, h] : sizes) {
      TBitmap source = RandomPicture(w, h, format, rng);
      TBitmap once, twice;
      TransposePicture(source, once);
      EXPECT_EQ(once.PixelFormat(), format);
      EXPECT_EQ(once.Width(), h);
      EXPECT_EQ(once.Height(), w);
      EXPECT_EQ(once.Palette(), source.Palette());
      // The round trip alone is not enough: a mirror on the other diagonal also undoes itself.
      // Sampling every third row and every second column ties the first result to the right
      // diagonal.
      for (int y = 0; y < w; y += 3)
        for (int x = 0; x < h; x += 2) ASSERT_EQ(once.PixelBGRA(x, y), source.PixelBGRA(y, x));
      TransposePicture(once, twice);
      EXPECT_TRUE(SamePixels(source, twice)) << "format " << format << " " << w << "x" << h;
    }
  }
}

TEST(TransposePictureTest, ThirtyTwoBitKeepsTheFourthByte) {
  TBitmap source;
  source.SetPixelFormat(pf32bit);
  source.SetSize(2, 1);
  source.SetPixelBGRA(1, 0, 0xAB123456);
  TBitmap destination;
  TransposePicture(source, destination);
  EXPECT_EQ(destination.PixelBGRA(0, 1), 0xAB123456u);
}

TEST(TransposePictureTest, EmptySourceLeavesDestinationAndSourceMayBeDestination) {
  TBitmap empty, destination;
  destination.SetPixelFormat(pf8bit);
  destination.SetSize(4, 2);
  TransposePicture(empty, destination);
  EXPECT_EQ(destination.PixelFormat(), pf8bit);
  EXPECT_EQ(destination.Width(), 4);

  std::mt19937 rng(2);
  TBitmap picture = RandomPicture(7, 3, pf24bit, rng);
  TBitmap expected;
  // The expected picture has to be made first, since the next call overwrites its own source. At
  // 7x3 the call in place must also change the picture's size.
  TransposePicture(picture, expected);
  TransposePicture(picture, picture);
  EXPECT_TRUE(SamePixels(expected, picture));
}

// ---- pixel copy ----------------------------------------------------------------------------

TEST(CopyPixelsTest, TwentyFourToTwentyFourIsTheIdentity) {
  std::mt19937 rng(3);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 7}, std::pair{64, 3}}) {
    TBitmap source = RandomPicture(w, h, pf24bit, rng);
    // The destination starts with an unrelated size and random content, so the copy must resize it
    // as well as replace its pixels.
    TBitmap destination = RandomPicture(2, 9, pf24bit, rng);
    CopyPixels(source, destination);
    EXPECT_TRUE(SamePixels(source, destination));
  }
}

TEST(CopyPixelsTest, DestinationKeepsItsFormatAndTakesTheColours) {
  // Narrowing drops low bits and reading back refills them from the top ones. Green 0x41 in 15
  // bits becomes 0x41 >> 3 = 8 and returns as (8 << 3) | (8 >> 2) = 0x42; blue 0x30 becomes 6 and
  // returns as 0x31.
  struct Case {
    TPixelFormat from;
    uint32_t colour;  // as the source stores it, 0xAARRGGBB
    TPixelFormat to;
    uint32_t expected;  // read back from the destination, 0xAARRGGBB
  } cases[] = {
      {pf24bit, 0x00FFFFFF, pf16bit, 0x00FFFFFF},
      {pf24bit, 0x00F8FCF8, pf16bit, 0x00FFFFFF},  // top 5/6/5 bits all ones, widened back
      {pf24bit, 0x00070307, pf16bit, 0x00000000},  // top bits kept, not rounded
      {pf24bit, 0x00084108, pf15bit, 0x00084208},
      {pf32bit, 0x7F102030, pf24bit, 0x00102030},  // the fourth byte is dropped
      {pf32bit, 0x7F102030, pf16bit, 0x00102031},
      {pf16bit, 0x00FFFFFF, pf24bit, 0x00FFFFFF},
  };
  for (const Case& t : cases) {
    TBitmap source;
    source.SetPixelFormat(t.from);
    source.SetSize(1, 1);
    source.SetPixelBGRA(0, 0, t.colour);
    TBitmap destination;
    destination.SetPixelFormat(t.to);
    CopyPixels(source, destination);
    EXPECT_EQ(destination.PixelFormat(), t.to);
    EXPECT_EQ(destination.PixelBGRA(0, 0), t.expected) << std::hex << t.colour << " to format " << t.to;
  }
}

TEST(CopyPixelsTest, PalettePictureToSixteenBitsGivesThePaletteColours) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  // Entries are blue, green, red. The last one packs to 5/6/5 bits as red 0x20 >> 3 = 4, green
  // 0x10 >> 2 = 4, blue 0x08 >> 3 = 1, which is 0x2081. The pixels hold the indices 3, 2, 1, 0, so
  // that value comes first.
  source.SetPalette({{0xFF, 0, 0, 0}, {0, 0xFF, 0, 0}, {0, 0, 0xFF, 0}, {0x08, 0x10, 0x20, 0}});
  source.SetSize(4, 1);
  for (int x = 0; x < 4; ++x) source.ScanLine(0)[x] = static_cast<uint8_t>(3 - x);
  TBitmap destination;
  destination.SetPixelFormat(pf16bit);
  CopyPixels(source, destination);
  const uint16_t expected[4] = {0x2081, 0xF800, 0x07E0, 0x001F};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(destination.ScanLine(0)[2 * x] | (destination.ScanLine(0)[2 * x + 1] << 8), expected[x]) << x;
}

TEST(CopyPixelsTest, EmptySourceGivesAnEmptyPictureOfTheChosenFormat) {
  TBitmap empty, destination;
  destination.SetPixelFormat(pf15bit);
  destination.SetSize(5, 5);
  // Unlike TransposePicture, which leaves a 4x2 destination as it was, this call must drop the old
  // 5x5 size and keep only the format.
  CopyPixels(empty, destination);
  EXPECT_EQ(destination.PixelFormat(), pf15bit);
  EXPECT_EQ(destination.Width(), 0);
  EXPECT_EQ(destination.Height(), 0);
}

}  // namespace
}  // namespace kavlo
