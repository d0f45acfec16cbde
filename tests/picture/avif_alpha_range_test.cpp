// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF alpha in studio range: files made by avifenc with lossless alpha (full range, as avifenc
// writes it), then the alpha's sequence headers set to limited range: stills (libheif, expanded
// here) and sequences (libavif corrects them itself), 8 and 10 bits, 16..235 -> 0..255.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/avif_sequence.h"
#include "picture/heif_boxes.h"
#include "picture/heif_files.h"
#include "picture/picture_files.h"

namespace kavlo {
namespace {

using test::TempDir;

TEST(AvifAlphaRange, LimitedSamplesAsFullRange) {
  struct Case {
    uint32_t value;
    int bits;
    uint32_t full;
  };
  for (const Case c : {Case{0, 8, 0}, Case{16, 8, 0}, Case{17, 8, 1}, Case{125, 8, 127}, Case{234, 8, 254},
                       Case{235, 8, 255}, Case{255, 8, 255}, Case{64, 10, 0}, Case{502, 10, 512}, Case{940, 10, 1023},
                       Case{1023, 10, 1023}})
    EXPECT_EQ(FullRangeAlpha(c.value, c.bits), c.full) << c.value << " at " << c.bits;
}

// 40x8, the alpha of column x is 6x + the row (0..240), the colours a gradient.
TBitmap AlphaRamp(int shift) {
  TBitmap p;
  p.SetPixelFormat(pf32bit);
  p.SetSize(40, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* px = p.ScanLine(y) + size_t(x) * 4;
      px[0] = uint8_t(x * 5 + shift), px[1] = uint8_t(y * 30), px[2] = uint8_t(200 - x);
      px[3] = uint8_t(x * 6 + y);
    }
  return p;
}

// The alpha of frame compared with want(source alpha); the largest difference.
template <class Want>
int AlphaError(const TBitmap& frame, const TBitmap& source, Want want) {
  if (frame.PixelFormat() != pf32bit || frame.Width() != 40 || frame.Height() != 8) return 1000;
  int worst = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 40; ++x)
      worst = std::max(worst, std::abs(int(frame.ScanLine(y)[x * 4 + 3]) - int(want(source.ScanLine(y)[x * 4 + 3]))));
  return worst;
}

TEST(AvifAlphaRange, StudioRangeAlphaIsExpandedInStillsAndSequences) {
  TempDir dir;
  const TBitmap a = AlphaRamp(0), b = AlphaRamp(40);
  ASSERT_TRUE(SavePictureFile(dir.File("a.png"), a));
  ASSERT_TRUE(SavePictureFile(dir.File("b.png"), b));
  const auto same = [](uint8_t v) { return uint32_t{v}; };
  const auto expanded = [](uint8_t v) { return FullRangeAlpha(v, 8); };
  for (const int depth : {8, 10}) {
    for (const bool sequence : {false, true}) {
      SCOPED_TRACE(std::to_string(depth) + (sequence ? " bits, sequence" : " bits, still"));
      const std::string out = dir.File("x.avif");
      const std::string made = test::CommandOutput(
          "avifenc -s 8 -d " + std::to_string(depth) + " --minalpha 0 --maxalpha 0 " + test::Quote(dir.File("a.png")) +
          (sequence ? " " + test::Quote(dir.File("b.png")) : std::string()) + " " + test::Quote(out) + " 2>&1");
      if (made.find("Wrote AVIF") == std::string::npos) GTEST_SKIP() << "avifenc is not installed: " << made;
      std::vector<uint8_t> file = test::ReadBytes(out);
      // 10-bit alpha rounds back to 8 bits within a level; 8-bit alpha is lossless.
      const int tolerance = depth == 8 ? 0 : 1;
      const auto read = [&](const std::vector<uint8_t>& bytes, TBitmap& first, TBitmap& second) {
        if (!sequence) {
          LoadHEIFFromBuffer(bytes.data(), bytes.size(), first, nullptr);
          return;
        }
        auto frames = kAvifFormat.OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, kMaxAnimationFrames);
        ASSERT_TRUE(frames);
        int duration = 0;
        ASSERT_TRUE(frames->Next(first, duration));
        ASSERT_TRUE(frames->Next(second, duration));
      };
      const TAvifAlphaRange full = AvifAlphaRange(file.data(), file.size());
      EXPECT_FALSE(full.ItemLimited || full.TrackLimited);
      ASSERT_FALSE(full.Bits.empty());
      TBitmap first, second;
      read(file, first, second);
      EXPECT_LE(AlphaError(first, a, same), tolerance);
      if (sequence) {
        EXPECT_LE(AlphaError(second, b, same), tolerance);
      }

      for (const uint64_t bit : full.Bits) file[bit / 8] &= uint8_t(~(0x80u >> (bit % 8)));
      const TAvifAlphaRange limited = AvifAlphaRange(file.data(), file.size());
      EXPECT_TRUE(limited.ItemLimited);
      EXPECT_EQ(limited.TrackLimited, sequence);
      read(file, first, second);
      EXPECT_LE(AlphaError(first, a, expanded), tolerance);
      if (sequence) {
        EXPECT_LE(AlphaError(second, b, expanded), tolerance);
      }
    }
  }
}

}  // namespace
}  // namespace kavlo
