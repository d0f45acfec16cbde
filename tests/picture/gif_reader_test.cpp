// SPDX-License-Identifier: GPL-3.0-or-later
// GIF files that viewers show and giflib refuses, made by a small LZW encoder here: a code
// table filled without a clear code, minimum code sizes past 8, no colour table at all; and
// damaged LZW data failing cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "picture/gif_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

struct TLzwOptions {
  int MinCodeSize = 8;
  bool ClearWhenFull = true;  // false: the full table stays in use (a "deferred clear")
};

// The GIF LZW stream of pixels, codes packed from the low bit up.
std::vector<uint8_t> Lzw(const std::vector<uint8_t>& pixels, const TLzwOptions& o) {
  const int clear = 1 << o.MinCodeSize, end = clear + 1;
  std::map<std::pair<int, uint8_t>, int> table;  // (prefix code, pixel) to code
  int next = 0, width = 0;
  auto reset = [&] {
    table.clear();
    next = end + 1;
    width = o.MinCodeSize + 1;
  };
  std::vector<std::pair<int, int>> codes;
  reset();
  codes.push_back({clear, width});
  int w = -1;  // the code of the string so far
  for (const uint8_t p : pixels) {
    if (w < 0) {
      w = p;
      continue;
    }
    const auto found = table.find({w, p});
    if (found != table.end()) {
      w = found->second;
      continue;
    }
    codes.push_back({w, width});
    if (next < 4096) {
      table[{w, p}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else if (o.ClearWhenFull) {
      codes.push_back({clear, width});
      reset();
    }
    w = p;
  }
  if (w >= 0) codes.push_back({w, width});
  codes.push_back({end, width});
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (const auto& [code, size] : codes) {
    bits |= uint32_t(code) << count;
    count += size;
    for (; count >= 8; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
  }
  if (count) out.push_back(uint8_t(bits));
  return out;
}

// A one-frame GIF of width x height; a global table of tableSize colours (0: none), the colour
// of index i being (i, 255 - i, i * 7) as RGB.
std::vector<uint8_t> Gif(int width, int height, int tableSize, uint8_t minCodeSize, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                              uint8_t(height >> 8), 0, 0, 0};
  if (tableSize > 0) {
    int bits = 1;
    while ((1 << bits) < tableSize) ++bits;
    gif[10] = uint8_t(0x80 | (bits - 1));
    for (int i = 0; i < (1 << bits); ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  }
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0,
                         minCodeSize});
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    gif.push_back(uint8_t(n));
    gif.insert(gif.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  gif.insert(gif.end(), {0x00, 0x3B});
  return gif;
}

uint32_t Rgb(const TBitmap& picture, int x, int y) {
  const int step = picture.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = picture.ScanLine(y) + size_t(x) * size_t(step);
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

std::vector<uint8_t> Noise(size_t count, int colours, uint32_t seed) {
  std::vector<uint8_t> pixels(count);
  for (uint8_t& p : pixels) {
    seed = seed * 1103515245u + 12345u;
    p = uint8_t((seed >> 16) % uint32_t(colours));
  }
  return pixels;
}

TEST(GifLzw, ValidFilesGiflibRefusesAreRead) {
  // 160 x 160 of noise fills the 4096 codes many times over.
  struct Case {
    const char* name;
    int colours;
    TLzwOptions lzw;
  };
  const Case cases[] = {
      {"table cleared when full", 256, {8, true}},
      {"full table kept without a clear code", 256, {8, false}},
      {"four colours, full table kept", 4, {2, false}},
      {"minimum code size 11", 256, {11, true}},
      {"minimum code size 11, full table kept", 256, {11, false}},
  };
  constexpr int kSide = 160;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels = Noise(size_t(kSide) * kSide, c.colours, 7);
    const std::vector<uint8_t> gif = Gif(kSide, kSide, c.colours, uint8_t(c.lzw.MinCodeSize), Lzw(pixels, c.lzw));
    TBitmap picture;
    ASSERT_NO_THROW(LoadGIFFromBuffer(gif.data(), gif.size(), picture));
    ASSERT_EQ(picture.Width(), kSide);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint32_t i = pixels[size_t(y) * kSide + size_t(x)];
        wrong += Rgb(picture, x, y) != (i << 16 | (255 - i) << 8 | ((i * 7) & 255));
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(GifLzw, NoColourTableReadsAsAGreyRamp) {
  // Code size 2 without a table: indices 0..3 are black, two greys and white.
  const std::vector<uint8_t> pixels = {0, 1, 2, 3};
  const std::vector<uint8_t> gif = Gif(4, 1, 0, 2, Lzw(pixels, {2, true}));
  TBitmap picture;
  ASSERT_NO_THROW(LoadGIFFromBuffer(gif.data(), gif.size(), picture));
  EXPECT_EQ(Rgb(picture, 0, 0), 0x000000u);
  EXPECT_EQ(Rgb(picture, 1, 0), 0x555555u);
  EXPECT_EQ(Rgb(picture, 2, 0), 0xAAAAAAu);
  EXPECT_EQ(Rgb(picture, 3, 0), 0xFFFFFFu);
}

TEST(GifLzw, DamagedLzwDataFails) {
  const std::vector<uint8_t> pixels = Noise(64, 4, 3);
  const std::vector<uint8_t> good = Lzw(pixels, {2, true});
  struct Case {
    const char* name;
    std::vector<uint8_t> gif;
  };
  std::vector<Case> cases;
  cases.push_back({"minimum code size 0", Gif(8, 8, 4, 0, good)});
  cases.push_back({"minimum code size 12", Gif(8, 8, 4, 12, good)});
  // Clear (4), then code 7: past the next code to be made (6).
  cases.push_back({"a code before it exists", Gif(8, 8, 4, 2, {0x3C, 0x00})});
  // Clear, literal 1, then the end code with 63 pixels missing.
  cases.push_back({"the end code too early", Gif(8, 8, 4, 2, {0x4C, 0x01})});
  std::vector<uint8_t> shortData(good.begin(), good.begin() + long(good.size() / 2));
  cases.push_back({"data ending before the last pixel", Gif(8, 8, 4, 2, shortData)});
  std::vector<uint8_t> cut = Gif(8, 8, 4, 2, good);
  cut.resize(cut.size() - 6);
  cases.push_back({"file cut inside the data", cut});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap picture;
    EXPECT_THROW(LoadGIFFromBuffer(c.gif.data(), c.gif.size(), picture), Exception);
  }
  // The good stream itself is read.
  const std::vector<uint8_t> gif = Gif(8, 8, 4, 2, good);
  TBitmap picture;
  EXPECT_NO_THROW(LoadGIFFromBuffer(gif.data(), gif.size(), picture));
}

}  // namespace
}  // namespace kavlo
