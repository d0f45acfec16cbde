// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/pixel_formats.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

// The arithmetic below must match the routines bit for bit; no fused multiply-adds.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

using ChannelFn = std::function<uint8_t(int x, int y, int c)>;

// Tests the rough, smooth and super resamplers against hand-worked values, against a slow plain
// reference, and against themselves when run on threads or in strips. Pictures are built byte by
// byte through MakePicture and read back through Channel, both of which assume three or four bytes
// per pixel; Difference names the first byte that differs. Smooth and super must agree with
// ReferenceResample exactly, so the order of its operations and its conversions to float are part
// of what is tested. The threaded and strip tests take the whole-picture functions as their
// standard and therefore rely on the earlier tests for correctness.
TBitmap MakePicture(int w, int h, TPixelFormat format, const ChannelFn& value) {
  TBitmap p;
  p.SetPixelFormat(format);
  p.SetSize(w, h);
  const int b = format == pf32bit ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p.ScanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < b; ++c) row[b * x + c] = value(x, y, c);
  }
  return p;
}

// Values are taken row by row, pixel (x, y) from index y * w + x, so the vector needs at least w *
// h entries. The byte index is ignored, which makes the three channels equal.
TBitmap Grey(int w, int h, const std::vector<int>& values) {
  return MakePicture(w, h, pf24bit, [&](int x, int y, int) { return static_cast<uint8_t>(values[y * w + x]); });
}

// Draws one byte per channel in row order, so the contents depend on everything drawn from rng
// before. In 32-bit pictures the fourth byte is random too, which lets tests notice when a
// resampler copies it instead of writing zero.
TBitmap RandomPicture(int w, int h, TPixelFormat format, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  return MakePicture(w, h, format, [&](int, int, int) { return static_cast<uint8_t>(byte(rng)); });
}

// Here c is the byte offset inside the pixel. Any format other than pf32bit is read as three bytes
// per pixel, so this must not be used on 16-bit or packed pictures.
uint8_t Channel(const TBitmap& p, int x, int y, int c) {
  return p.ScanLine(y)[(p.PixelFormat() == pf32bit ? 4 : 3) * x + c];
}

// First difference of two pictures of pixel format 24 or 32 bit, or "" when equal.
std::string Difference(const TBitmap& expected, const TBitmap& actual) {
  // Format and size have to agree before the loops, which apply offsets worked out for the
  // expected picture to both.
  if (expected.PixelFormat() != actual.PixelFormat()) return "pixel formats differ";
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return "sizes differ: " + std::to_string(actual.Width()) + "x" + std::to_string(actual.Height());
  const int b = expected.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < expected.Height(); ++y)
    for (int x = 0; x < expected.Width(); ++x)
      for (int c = 0; c < b; ++c)
        if (expected.ScanLine(y)[b * x + c] != actual.ScanLine(y)[b * x + c])
          return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") byte " + std::to_string(c) + ": " +
                 std::to_string(expected.ScanLine(y)[b * x + c]) + " expected, " +
                 std::to_string(actual.ScanLine(y)[b * x + c]) + " actual";
  return "";
}

// The smooth (grid 1) and super (grid 4) arithmetic written out plainly, one destination pixel
// at a time and one grid cell of its box at a time. Floats hold every stored real value, each
// computed in double from its operands; the horizontal blend stays in double; all truncates.
void ReferenceResample(int32_t W, int32_t H, const TBitmap& source, TBitmap& destination, int grid) {
  const int b = source.PixelFormat() == pf32bit ? 4 : 3;
  const int64_t Ws = source.Width(), Hs = source.Height();
  // The grid splits each source pixel into grid x grid cells: one for smooth, 16 for super.
  // Positions and box sizes below are counted in these cells, and dividing by grid leads back to a
  // source pixel.
  const int64_t Gw = grid * Ws, Gh = grid * Hs;
  // Zero as long as the result has fewer columns than the grid, otherwise the whole-number
  // enlargement. Adding it to W squeezes the samples so the last one stays off the far edge: 100
  // to 200 columns gives rx = 2 and sx = 202 / 100 = 2.02.
  const int64_t rx = static_cast<int64_t>(static_cast<double>(W) / static_cast<double>(Gw));
  const int64_t ry = static_cast<int64_t>(static_cast<double>(H) / static_cast<double>(Gh));
  const float sx = static_cast<float>(static_cast<double>(W + rx) / static_cast<double>(Gw));
  const float sy = static_cast<float>(static_cast<double>(H + ry) / static_cast<double>(Gh));
  // Size of the averaging box in cells, zero on an axis that is not reduced. Going from 4 to 2
  // columns gives sx = 0.5 and kx = 2 in smooth mode, sx = 0.125 and kx = 8 in super mode.
  const int64_t kx = static_cast<int64_t>(1.0 / static_cast<double>(sx));
  const int64_t ky = static_cast<int64_t>(1.0 / static_cast<double>(sy));
  destination.SetPixelFormat(source.PixelFormat());
  destination.SetSize(W, H);
  auto channel = [&](int64_t x, int64_t y, int c) -> int64_t {
    return source.ScanLine(static_cast<int>(y))[b * x + c];
  };
  for (int64_t i = 0; i < H; ++i) {
    const float fy = static_cast<float>(static_cast<double>(i) / static_cast<double>(sy));
    const int64_t Y = static_cast<int64_t>(fy);
    // The fraction is that of a grid cell, not of a source pixel, though the blend below always
    // reaches for the next source pixel. Both weights are rounded to float separately, so they
    // need not add up to exactly 1.
    const float wy = static_cast<float>(static_cast<double>(fy) - static_cast<double>(Y));
    const float vy = static_cast<float>(1.0 - static_cast<double>(wy));
    // In exact arithmetic i / sy stays below Gh; the clamp matters only if float rounding carries
    // the position onto the edge.
    const int64_t y0 = std::min(Y / grid, Hs - 1);
    for (int64_t j = 0; j < W; ++j) {
      const float fx = static_cast<float>(static_cast<double>(j) / static_cast<double>(sx));
      const int64_t X = static_cast<int64_t>(fx);
      const float wx = static_cast<float>(static_cast<double>(fx) - static_cast<double>(X));
      const float ux = static_cast<float>(1.0 - static_cast<double>(wx));
      const int64_t x0 = std::min(X / grid, Ws - 1);
      // These flags also guard the reads: without them the last column and row would fetch pixels
      // outside the source. A missing neighbour enters the blend as 0.
      const bool right = x0 < Ws - 1, below = y0 < Hs - 1;
      for (int c = 0; c < 3; ++c) {
        const int64_t p00 = channel(x0, y0, c);
        const int64_t p01 = right ? channel(x0 + 1, y0, c) : 0;
        const int64_t p10 = below ? channel(x0, y0 + 1, c) : 0;
        const int64_t p11 = right && below ? channel(x0 + 1, y0 + 1, c) : 0;
        // The vertical blend comes first and is rounded to float before the horizontal one uses
        // it. Blending in the other order could round differently and change a truncated result by
        // one.
        const float left = static_cast<float>(static_cast<double>(p00) * static_cast<double>(vy) +
                                              static_cast<double>(p10) * static_cast<double>(wy));
        const float rightBlend = static_cast<float>(static_cast<double>(p01) * static_cast<double>(vy) +
                                                    static_cast<double>(p11) * static_cast<double>(wy));
        int64_t v = static_cast<int64_t>(static_cast<double>(left) * static_cast<double>(ux) +
                                         static_cast<double>(rightBlend) * static_cast<double>(wx));
        // When only one axis is reduced the other box size is 0, so its end lies before its start
        // and the loops add nothing. Then n stays 0, the division is by 1, and the blended value
        // is kept.
        if (kx > 0 || ky > 0) {
          // The box is cut at the grid's edge and n counts only the cells really visited, so boxes
          // at the right and bottom do not come out darker.
          const int64_t xEnd = std::min(X + kx - 1, Gw - 1);
          const int64_t yEnd = std::min(Y + ky - 1, Gh - 1);
          int64_t n = 0;
          for (int64_t gy = Y; gy <= yEnd; ++gy)
            for (int64_t gx = X; gx <= xEnd; ++gx) {
              v += channel(gx / grid, gy / grid, c);
              ++n;
            }
          // One more than the cells counted, because v already held the blended sample when the
          // summing began.
          v /= n + 1;
        }
        destination.ScanLine(static_cast<int>(i))[b * j + c] = static_cast<uint8_t>(v);
      }
      if (b == 4) destination.ScanLine(static_cast<int>(i))[b * j + 3] = 0;
    }
  }
}

using Resampler = void (*)(int32_t, int32_t, const TBitmap&, TBitmap&);

// ---- the worked values --------------------------------------------------------------------

struct WorkedCase {
  const char* name;
  Resampler resample;
  int srcW, srcH;
  std::vector<int> source;  // one grey value per pixel, row by row
  int W, H;
  std::vector<int> expected;  // the whole destination, or its first pixels when shorter
};

TEST(ResampleTest, WorkedValues) {
  // A single black pixel in the corner makes the extra weight of the first sample visible: a plain
  // average of the top-left 2x2 box would be 75, not 60.
  std::vector<int> block(16, 100);
  block[0] = 0;
  std::vector<int> ramp100(100, 0);
  ramp100[99] = 200;
  // One pixel is darker by 1, which leaves a total of 267387134, just short of 255 times the
  // divisor. Truncation must give 254; a total that lost its last unit, or a rounded quotient,
  // would give 255.
  std::vector<int> white(1024 * 1024, 255);
  white[512 * 1024 + 300] = 254;
  const WorkedCase cases[] = {
      // Halving counts the top-left sample twice: (0 + 0+100+100+100) div 5.
      {"smooth halving", ResampleSmooth, 4, 4, block, 2, 2, {60}},
      // 16 grid cells per source pixel: (0 + 16*300) div 65.
      {"super halving", ResampleSuper, 4, 4, block, 2, 2, {73}},
      // The same width is squeezed by 5/4: samples at 0, 0.8, 1.6, 2.4.
      {"smooth kept width", ResampleSmooth, 4, 1, {10, 20, 30, 40}, 4, 1, {10, 18, 26, 34}},
      // Neighbours past the last column and row count as black.
      {"smooth 1x1 enlarged", ResampleSmooth, 1, 1, {255}, 2, 2, {255, 191, 191, 143}},
      // Weight 1/3 and its float complement sum to just under 1.
      {"smooth uniform row", ResampleSmooth, 2, 1, {255, 255}, 4, 1, {255, 254, 255, 255}},
      // 2^20 + 1 samples, box sum between 2^24 and 2^31 (the 32-bit divider):
      // (255 * (2^20 + 1) - 1) div (2^20 + 1).
      {"smooth 1024x1024 to 1x1", ResampleSmooth, 1024, 1024, white, 1, 1, {254}},
  };
  for (const WorkedCase& t : cases) {
    SCOPED_TRACE(t.name);
    TBitmap source = Grey(t.srcW, t.srcH, t.source);
    TBitmap destination;
    t.resample(t.W, t.H, source, destination);
    ASSERT_EQ(destination.Width(), t.W);
    ASSERT_EQ(destination.Height(), t.H);
    // Only as many pixels as the case lists are checked, counted row by row: with W = 2, index 3
    // is column 1 of row 1.
    for (size_t k = 0; k < t.expected.size(); ++k)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Channel(destination, static_cast<int>(k) % t.W, static_cast<int>(k) / t.W, c), t.expected[k])
            << "pixel " << k << " channel " << c;
  }
}

TEST(ResampleTest, DoublingWidthBlendsTheLastTwoColumnsAtTheFarEnd) {
  // sx = 2.02: the last column samples x = 98.51, between columns 98 (0) and 99 (200).
  std::vector<int> row(100, 0);
  row[99] = 200;
  TBitmap source = Grey(100, 1, row);
  TBitmap destination;
  ResampleSmooth(200, 1, source, destination);
  // 199 / 2.02 is about 98.515, and 200 * 0.515 is just under 103, so truncation gives 102. With a
  // plain factor of 2 the sample would fall at 99.5 and blend with the black past the edge, giving
  // 100.
  EXPECT_EQ(Channel(destination, 199, 0, 0), 102);
  EXPECT_EQ(Channel(destination, 0, 0, 0), 0);
}

// ---- contract ------------------------------------------------------------------------------

TEST(ResampleTest, EmptySourceLeavesDestinationAsItWas) {
  for (Resampler resample : {ResampleRough, ResampleSmooth, ResampleSuper}) {
    TBitmap empty;
    // A zero height alone has to count as empty, even with a width of 5.
    empty.SetSize(5, 0);
    TBitmap destination;
    destination.SetPixelFormat(pf16bit);
    destination.SetSize(3, 2);
    // A marker pixel shows that the contents survive, not just the size. White comes back
    // unchanged from 16 bits, so the comparison below can be exact.
    destination.SetPixelBGRA(1, 1, 0xFFFFFF);
    resample(7, 7, empty, destination);
    EXPECT_EQ(destination.PixelFormat(), pf16bit);
    EXPECT_EQ(destination.Width(), 3);
    EXPECT_EQ(destination.Height(), 2);
    EXPECT_EQ(destination.PixelBGRA(1, 1), 0xFFFFFFu);
  }
}

TEST(ResampleTest, SizesBelowOneOrPastTheCapThrowAndLeaveDestinationAlone) {
  std::mt19937 rng(7);
  TBitmap source = RandomPicture(4, 4, pf24bit, rng);
  for (Resampler resample : {ResampleRough, ResampleSmooth, ResampleSuper}) {
    // The first three pairs have a side below one; the last asks for 2^29 pixels and is the one
    // past the cap. The check must come before the destination is resized, or the 2x3 size would
    // be lost.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, -1}, std::pair{1 << 15, 1 << 14}}) {
      TBitmap destination;
      destination.SetSize(2, 3);
      EXPECT_THROW(resample(w, h, source, destination), Exception) << w << "x" << h;
      EXPECT_EQ(destination.Width(), 2);
      EXPECT_EQ(destination.Height(), 3);
    }
  }
}

TEST(ResampleTest, ThirtyTwoBitResultsHaveZeroFourthBytes) {
  std::mt19937 rng(11);
  TBitmap source = RandomPicture(9, 7, pf32bit, rng);
  // The rough resampler is left out because it keeps pixels as stored, fourth byte included. The
  // three sizes below reduce, enlarge and keep the picture's size.
  for (Resampler resample : {ResampleSmooth, ResampleSuper}) {
    for (auto [w, h] : {std::pair{4, 3}, std::pair{20, 15}, std::pair{9, 7}}) {
      TBitmap destination;
      resample(w, h, source, destination);
      ASSERT_EQ(destination.PixelFormat(), pf32bit);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Channel(destination, x, y, 3), 0) << x << "," << y;
    }
  }
}

TEST(ResampleTest, SourceMayBeTheDestination) {
  std::mt19937 rng(3);
  for (Resampler resample : {ResampleRough, ResampleSmooth, ResampleSuper}) {
    TBitmap picture = RandomPicture(13, 9, pf24bit, rng);
    TBitmap expected;
    // This must run before the call in place, which destroys the source. Going from 13x9 to 6x20
    // reduces one axis and enlarges the other.
    resample(6, 20, picture, expected);
    resample(6, 20, picture, picture);
    EXPECT_EQ(Difference(expected, picture), "");
  }
}

TEST(ResampleTest, ExistingDestinationOfTheRightSizeIsFullyRewritten) {
  std::mt19937 rng(5);
  TBitmap source = RandomPicture(12, 8, pf24bit, rng);
  for (Resampler resample : {ResampleRough, ResampleSmooth, ResampleSuper}) {
    // The reused picture already has the final size and format but random pixels, so any byte the
    // resampler fails to write would show up as a difference.
    TBitmap fresh, reused = RandomPicture(5, 3, pf24bit, rng);
    resample(5, 3, source, fresh);
    resample(5, 3, source, reused);
    EXPECT_EQ(Difference(fresh, reused), "");
  }
}

TEST(ResampleTest, OtherFormatsAreResampledThroughTwentyFourBits) {
  std::mt19937 rng(13);
  TBitmap wide = RandomPicture(10, 6, pf24bit, rng);
  TBitmap source;
  source.SetPixelFormat(pf16bit);
  // The 16-bit source is made by conversion, since RandomPicture here writes three or four bytes
  // per pixel and would overrun 16-bit rows.
  CopyPixels(wide, source);
  for (Resampler resample : {ResampleSmooth, ResampleSuper}) {
    TBitmap destination;
    resample(4, 9, source, destination);
    ASSERT_EQ(destination.PixelFormat(), pf16bit);
    TBitmap widened, resampled, expected;
    // Repeats by hand the path expected of the resampler: widen to 24 bits, resample, narrow
    // again. Pixels are then compared by colour, because Difference handles only 24-bit and 32-bit
    // pictures.
    CopyPixels(source, widened);
    resample(4, 9, widened, resampled);
    expected.SetPixelFormat(pf16bit);
    CopyPixels(resampled, expected);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(destination.PixelBGRA(x, y), expected.PixelBGRA(x, y));
  }
}

// ---- rough mode -----------------------------------------------------------------------------

TEST(ResampleTest, RoughTakesTheSourcePixelUnderEachCentre) {
  // Column j takes source column (2j+1)*Ws div 2W; rows alike.
  struct Case {
    // From 4 to 2 columns, j = 0 gives 4 div 4 = 1 and j = 1 gives 12 div 4 = 3. From 5 to 3 the
    // quotients are 5, 15 and 25 div 6, so 0, 2 and 4.
    int srcW, W;
    std::vector<int> columns;
  } cases[] = {{4, 2, {1, 3}}, {2, 5, {0, 0, 1, 1, 1}}, {5, 3, {0, 2, 4}}, {3, 3, {0, 1, 2}}};
  for (const Case& t : cases) {
    // Each value encodes its own position, so a wrong column, row or channel gives a wrong number.
    // The largest is 4 * 16 + 4 + 2 * 50 = 168, which fits a byte.
    TBitmap source = MakePicture(t.srcW, t.srcW, pf24bit, [](int x, int y, int c) {
      return static_cast<uint8_t>(x * 16 + y + c * 50);
    });
    TBitmap destination;
    ResampleRough(t.W, t.W, source, destination);
    for (int i = 0; i < t.W; ++i)
      for (int j = 0; j < t.W; ++j)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(Channel(destination, j, i, c), t.columns[j] * 16 + t.columns[i] + c * 50);
  }
}

TEST(ResampleTest, RoughKeepsEveryFormatPaletteAndStoredValue) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  std::vector<TRGBQuad> palette = {{1, 2, 3, 0}, {1, 2, 3, 0}, {200, 100, 50, 0}};
  source.SetPalette(palette);
  source.SetSize(3, 1);
  source.ScanLine(0)[0] = 1;  // a duplicate colour: the index must survive, not just the colour
  source.ScanLine(0)[1] = 2;
  source.ScanLine(0)[2] = 0;
  TBitmap destination;
  ResampleRough(6, 2, source, destination);
  ASSERT_EQ(destination.PixelFormat(), pf8bit);
  EXPECT_EQ(destination.Palette(), palette);
  const int expected[6] = {1, 1, 2, 2, 0, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(destination.ScanLine(y)[x], expected[x]);

  TBitmap words;
  words.SetPixelFormat(pf15bit);
  words.SetSize(2, 1);
  words.ScanLine(0)[0] = 0x34;
  words.ScanLine(0)[1] = 0x92;  // bit 15 set: not a colour, but kept as stored
  ResampleRough(1, 1, words, destination);
  ASSERT_EQ(destination.PixelFormat(), pf15bit);
  // Column 0 of one takes source column 2 div 2 = 1, the second pixel, whose bytes were not set
  // and are expected to be zero. The next call keeps the width, so the first pixel returns with
  // both its bytes.
  EXPECT_EQ(destination.ScanLine(0)[0], 0x00);
  ResampleRough(2, 1, words, destination);
  EXPECT_EQ(destination.ScanLine(0)[0], 0x34);
  EXPECT_EQ(destination.ScanLine(0)[1], 0x92);

  TBitmap bits;
  bits.SetPixelFormat(pf1bit);
  bits.SetSize(3, 1);
  bits.ScanLine(0)[0] = 0xA0;  // 1 0 1
  ResampleRough(6, 1, bits, destination);
  ASSERT_EQ(destination.PixelFormat(), pf1bit);
  // The whole byte is compared, so the two bits after the sixth pixel are expected to be zero as
  // well.
  EXPECT_EQ(destination.ScanLine(0)[0], 0xCC);  // 11 00 11
}

// ---- the fast routines against the reference ------------------------------------------------

struct Sizes {
  int srcW, srcH, W, H;
};

// Draws a fresh source from the caller's generator, so the pixels of one case depend on the cases
// run before it. Grid 1 selects the smooth routine and any other value the super one, though the
// reference uses the number itself.
void ExpectSameAsReference(const Sizes& s, TPixelFormat format, int grid, std::mt19937& rng) {
  TBitmap source = RandomPicture(s.srcW, s.srcH, format, rng);
  TBitmap expected, actual;
  ReferenceResample(s.W, s.H, source, expected, grid);
  (grid == 1 ? ResampleSmooth : ResampleSuper)(s.W, s.H, source, actual);
  EXPECT_EQ(Difference(expected, actual), "")
      << (grid == 1 ? "smooth " : "super ") << s.srcW << "x" << s.srcH << " -> " << s.W << "x" << s.H
      << (format == pf32bit ? " 32-bit" : " 24-bit");
}

TEST(ResampleTest, SmoothAndSuperMatchTheReferenceOnChosenSizes) {
  std::mt19937 rng(2024);
  // The same sizes take different paths in the two modes. Super reduces whenever the result is
  // less than four times the source: 16 to 32 columns still averages over kx = 2 cells there,
  // while 16 to 64 is pure blending.
  const Sizes sizes[] = {
      {16, 12, 8, 6},    {16, 12, 4, 3},    {16, 12, 32, 24},  {16, 12, 64, 48},  {17, 13, 8, 6},
      {17, 13, 4, 3},    {40, 30, 4, 3},    {40, 30, 7, 5},    {40, 30, 1, 1},    {1, 1, 5, 3},
      {1, 9, 4, 3},      {9, 1, 3, 4},      {9, 9, 1, 9},      {9, 9, 9, 1},      {12, 12, 12, 12},
      {12, 8, 30, 3},    {12, 8, 3, 30},    {100, 3, 7, 2},    {3, 100, 2, 7},    {64, 64, 63, 65},
      {7, 5, 1, 20},     {2, 2, 1, 1},      {300, 2, 1, 1},    {50, 40, 49, 39},  {33, 21, 11, 7},
  };
  for (int grid : {1, 4})
    for (TPixelFormat format : {pf24bit, pf32bit})
      for (const Sizes& s : sizes) ExpectSameAsReference(s, format, grid, rng);
}

TEST(ResampleTest, SmoothAndSuperMatchTheReferenceOnRandomSizes) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> source(1, 24), target(1, 60), kind(0, 3);
  for (int round = 0; round < 150; ++round) {
    Sizes s{source(rng), source(rng), target(rng), target(rng)};
    switch (kind(rng)) {
      case 0:  // both axes reduced
        // The remainder plus one lies between 1 and the source size, so an axis may also keep its
        // size here.
        s.W = 1 + s.W % s.srcW;
        s.H = 1 + s.H % s.srcH;
        break;
      case 1:  // one axis reduced, the other enlarged
        s.W = 1 + s.W % s.srcW;
        // At least 1 is added to the source height, so this axis really is enlarged.
        s.H = s.srcH + s.H;
        break;
      case 2:  // a side of one pixel
        // Odd rounds narrow the source to one column, even rounds cut the result to one row.
        if (round % 2) s.srcW = 1; else s.H = 1;
        break;
      default:
        break;
    }
    // Every third round uses 32 bits, and each size is tried in both modes with a new random
    // source.
    for (int grid : {1, 4}) ExpectSameAsReference(s, round % 3 ? pf24bit : pf32bit, grid, rng);
  }
}

TEST(ResampleTest, BoxSumsPast32BitsAreExact) {
  // 2048x1100 to one pixel in super mode: 36 million grid cells in the box, sums past 2^32.
  std::mt19937 rng(99);
  TBitmap source = RandomPicture(2048, 1100, pf24bit, rng);
  TBitmap destination;
  ResampleSuper(1, 1, source, destination);
  for (int c = 0; c < 3; ++c) {
    int64_t total = 0;
    for (int y = 0; y < 1100; ++y)
      for (int x = 0; x < 2048; ++x) total += Channel(source, x, y, c);
    // Each source pixel fills 16 cells, so 16 * total equals the sum over all cells. The sample at
    // position 0 has no fractional part and is the top-left pixel itself, which is why that is
    // added once and the divisor is cells + 1.
    const int64_t cells = int64_t{16} * 2048 * 1100;
    EXPECT_EQ(Channel(destination, 0, 0, c), (Channel(source, 0, 0, c) + 16 * total) / (cells + 1)) << c;
  }
}

// Bands of rows on several threads give the bytes of one thread: reductions and enlargements,
// band counts that do not divide the height, more threads than the picture has bands for, and a
// result of one row (never split). Also run under ThreadSanitizer.
TEST(ResampleTest, OnThreadsGivesTheBytesOfOneThread) {
  std::mt19937 rng(7);
  // Two, three and eight bands (2^17 result pixels a band at the least); two rows for eight
  // threads.
  const Sizes sizes[] = {{1200, 901, 600, 450}, {301, 97, 1203, 389}, {640, 480, 1281, 959}, {150000, 1, 300000, 2}};
  // A 600x450 result has 270000 pixels, enough for two bands of 131072, and 1203x389 has 467967,
  // enough for three. The last size has pixels for four bands but only two rows to share out.
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    for (const Sizes& s : sizes) {
      const TBitmap source = RandomPicture(s.srcW, s.srcH, format, rng);
      for (int grid : {1, 4}) {
        // Made once by the function that takes no thread count, then used as the standard for
        // every number of threads.
        TBitmap one;
        (grid == 1 ? ResampleSmooth : ResampleSuper)(s.W, s.H, source, one);
        for (int threads : {2, 3, 8}) {
          TBitmap many;
          (grid == 1 ? ResampleSmoothOnThreads : ResampleSuperOnThreads)(s.W, s.H, source, many, threads);
          EXPECT_EQ(Difference(one, many), "") << (grid == 1 ? "smooth " : "super ") << s.srcW << "x" << s.srcH
                                               << " -> " << s.W << "x" << s.H << " format " << format << " on "
                                               << threads << " threads";
        }
      }
    }
  }
}

// The result made a band at a time from only the source rows each band names gives the bytes of
// the whole picture's resampling. Each band's rows are handed over between rows of junk, so a
// read outside them shows; band heights that do not divide the height, one-row sources and
// results, and two threads.
TEST(ResampleTest, StripsGiveTheBytesOfTheWholePicture) {
  std::mt19937 rng(24);
  const Sizes sizes[] = {{61, 47, 30, 23}, {61, 47, 15, 11}, {40, 33, 81, 67}, {23, 9, 60, 19}, {37, 29, 12, 40},
                         {50, 1, 25, 1},   {50, 1, 99, 3},   {9, 40, 4, 1},    {1, 17, 3, 5},   {30, 20, 30, 20}, {1200, 301, 601, 150}};
  const struct {
    TStripKind kind;
    void (*whole)(int32_t, int32_t, const TBitmap&, TBitmap&);
  } kinds[] = {{skRough, ResampleRough}, {skSmooth, ResampleSmooth}, {skSuper, ResampleSuper}};
  for (const Sizes& s : sizes) {
    const TBitmap source = RandomPicture(s.srcW, s.srcH, pf24bit, rng);
    for (const auto& k : kinds) {
      TBitmap whole;
      k.whole(s.W, s.H, source, whole);
      // A band of 1000 rows is taller than any result here, so the whole picture is then made in a
      // single run.
      for (int band : {1, 3, 7, 1000}) {
        for (int threads : {1, 2}) {
          // One object serves all the bands of a result, asked from top to bottom; for each band
          // SourceRows comes before Run, since it tells which rows to supply.
          TStripResampler strips(s.srcW, s.srcH, s.W, s.H, k.kind, threads);
          TBitmap result;
          result.SetSize(s.W, s.H);
          const size_t rowBytes = static_cast<size_t>(s.srcW) * 3;
          for (int i = 0; i < s.H; i += band) {
            // The last band may be shorter: 23 rows in bands of 7 end with rows 21 and 22.
            const int end = std::min(s.H, i + band);
            int32_t first = 0, last = 0;
            strips.SourceRows(i, end, first, last);
            // The range is half open, and two rows are added for the junk above and below. With
            // first = 10 and last = 14 there are six rows: source rows 10 to 13 land in rows 1 to
            // 4, and rows 0 and 5 stay random.
            std::vector<uint8_t> held((static_cast<size_t>(last - first) + 2) * rowBytes);
            for (uint8_t& b : held) b = static_cast<uint8_t>(rng());
            for (int y = first; y < last; ++y)
              std::copy_n(source.ScanLine(y), rowBytes, held.data() + static_cast<size_t>(y - first + 1) * rowBytes);
            // The pointer skips the leading junk row, and first tells which source row it points
            // at. The rows held are packed without padding, so their step is srcW * 3, while the
            // output uses the picture's own row length.
            strips.Run(i, end, held.data() + rowBytes, rowBytes, first, result.ScanLine(i), result.RowBytes());
          }
          EXPECT_EQ(Difference(whole, result), "") << "kind " << k.kind << ", " << s.srcW << "x" << s.srcH << " -> "
                                                   << s.W << "x" << s.H << " in bands of " << band << " on "
                                                   << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavlo
