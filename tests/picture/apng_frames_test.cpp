// SPDX-License-Identifier: GPL-3.0-or-later
// APNG read frame by frame: files built here chunk by chunk (every disposal and blend operation,
// a default image outside the animation, damaged frame headers), and a file apngasm made from
// our PNG frames read back exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/apng_frames.h"
#include "picture/format_table.h"
#include "picture/picture_files.h"
#include "picture/zupng.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::TempDir;

void Be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char(v >> s);
}
void Be16(std::string& out, uint32_t v) {
  out += char(v >> 8);
  out += char(v);
}

uint32_t Crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char ch : bytes) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Be32(png, uint32_t(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  Be32(png, Crc(body));
}

// The zlib stream of rows of RGBA pixels (0xAARRGGBB), in stored deflate blocks.
std::string Zlib(const std::vector<std::vector<uint32_t>>& rows) {
  std::string raw;
  for (const auto& row : rows) {
    raw += char(0);  // no filter
    for (const uint32_t p : row) raw += {char(p >> 16), char(p >> 8), char(p), char(p >> 24)};
  }
  std::string z = {char(0x78), char(0x01)};
  z += char(1);  // the one and final stored block
  z += {char(raw.size()), char(raw.size() >> 8), char(~raw.size()), char(~raw.size() >> 8)};
  z += raw;
  uint32_t a = 1, b = 0;
  for (const char ch : raw) a = (a + uint8_t(ch)) % 65521, b = (b + a) % 65521;
  Be32(z, b << 16 | a);
  return z;
}

struct TFrameSpec {
  int X, Y;
  std::vector<std::vector<uint32_t>> Rows;
  int DelayMs, Dispose, Blend;
};

// An APNG of width x height; the first frame is the default image unless defaultImage is given,
// which then stands alone before the animation.
std::string Apng(int width, int height, const std::vector<TFrameSpec>& frames, int plays,
                 const std::vector<std::vector<uint32_t>>* defaultImage = nullptr) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(ihdr, uint32_t(width));
  Be32(ihdr, uint32_t(height));
  ihdr += {char(8), char(6), char(0), char(0), char(0)};
  Chunk(png, "IHDR", ihdr);
  std::string actl;
  Be32(actl, uint32_t(frames.size()));
  Be32(actl, uint32_t(plays));
  Chunk(png, "acTL", actl);
  uint32_t sequence = 0;
  if (defaultImage) Chunk(png, "IDAT", Zlib(*defaultImage));
  for (size_t i = 0; i < frames.size(); ++i) {
    const TFrameSpec& f = frames[i];
    std::string fctl;
    Be32(fctl, sequence++);
    Be32(fctl, uint32_t(f.Rows[0].size()));
    Be32(fctl, uint32_t(f.Rows.size()));
    Be32(fctl, uint32_t(f.X));
    Be32(fctl, uint32_t(f.Y));
    Be16(fctl, uint32_t(f.DelayMs));
    Be16(fctl, 1000);
    fctl += {char(f.Dispose), char(f.Blend)};
    Chunk(png, "fcTL", fctl);
    if (i == 0 && !defaultImage) {
      Chunk(png, "IDAT", Zlib(f.Rows));
    } else {
      std::string fdat;
      Be32(fdat, sequence++);
      Chunk(png, "fdAT", fdat + Zlib(f.Rows));
    }
  }
  Chunk(png, "IEND", "");
  return png;
}

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kClear = 0;

// 3x1: red everywhere (kept); half-transparent blue over the middle (restored after); green on
// the right, source-blended (cleared after); a transparent pixel on the left, source-blended.
const std::vector<TFrameSpec> kFrames = {
    {0, 0, {{kRed, kRed, kRed}}, 100, 0, 0},
    {1, 0, {{0x800000FF}}, 50, 2, 1},
    {2, 0, {{kGreen}}, 20, 1, 0},
    {0, 0, {{kClear}}, 70, 0, 0},
};
const std::vector<std::vector<uint32_t>> kShown = {
    {kRed, kRed, kRed},
    {kRed, 0xFF80007F, kRed},  // blue at alpha 128 over red
    {kRed, kRed, kGreen},      // the middle restored
    {kClear, kRed, kClear},    // green cleared, then the left replaced by a transparent pixel
};

struct TRead {
  std::vector<std::vector<uint32_t>> Frames;
  std::vector<int> Durations;
};
TRead ReadAll(TFrameSequence& sequence) {
  TRead read;
  TBitmap frame;
  int duration = 0;
  while (sequence.Next(frame, duration)) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) pixels.push_back(frame.PixelBGRA(x, y));
    read.Frames.push_back(pixels);
    read.Durations.push_back(duration);
  }
  return read;
}

std::unique_ptr<TFrameSequence> Open(const std::string& png, int64_t maxPixels = kMaxPicturePixels, int maxFrames = 100) {
  return OpenAPNGFrames(reinterpret_cast<const uint8_t*>(png.data()), png.size(), maxPixels, maxFrames);
}

TEST(ApngFrames, EveryDisposalAndBlendComposesAsBrowsersShowIt) {
  const std::string png = Apng(3, 1, kFrames, 2);
  // The PNG record opens it, as the run does.
  auto frames = kPngFormat.OpenFrames(reinterpret_cast<const uint8_t*>(png.data()), png.size(), kMaxPicturePixels,
                                      kMaxAnimationFrames);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 4);
  EXPECT_EQ(frames->LoopCount, 2);
  EXPECT_EQ(frames->Width, 3);
  const TRead read = ReadAll(*frames);
  EXPECT_EQ(read.Durations, (std::vector<int>{100, 50, 20, 70}));
  ASSERT_EQ(read.Frames.size(), kShown.size());
  for (size_t i = 0; i < kShown.size(); ++i) {
    ASSERT_EQ(read.Frames[i].size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
      // Blending rounds: a level either way.
      const uint32_t a = read.Frames[i][p], b = kShown[i][p];
      for (int s = 0; s < 32; s += 8) EXPECT_NEAR(int(a >> s & 255), int(b >> s & 255), 1) << "frame " << i << " pixel " << p;
    }
  }
  // As a still the file is its default image, the first frame.
  TPNGImage still;
  still.LoadPNGFromBuffer(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  EXPECT_EQ(still.PixelBGRA(1, 0), kRed);
}

TEST(ApngFrames, DefaultImageOutsideTheAnimationAndStills) {
  // The default image (white) stands alone: the animation is the two fdAT frames.
  const std::vector<std::vector<uint32_t>> white = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
  const std::string png = Apng(3, 1, {kFrames[0], kFrames[2]}, 0, &white);
  auto frames = Open(png);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 2);
  EXPECT_EQ(frames->LoopCount, 0);
  const TRead read = ReadAll(*frames);
  ASSERT_EQ(read.Frames.size(), 2u);
  EXPECT_EQ(read.Frames[0], kShown[0]);
  EXPECT_EQ(read.Frames[1], (std::vector<uint32_t>{kRed, kRed, kGreen}));
  // One frame, or no acTL at all: a still.
  EXPECT_EQ(Open(Apng(3, 1, {kFrames[0]}, 0)), nullptr);
  std::string plain = Apng(3, 1, kFrames, 0);
  const size_t actl = plain.find("acTL");
  plain[actl] = 'x';  // an unknown ancillary chunk now
  EXPECT_EQ(Open(plain), nullptr);
}

TEST(ApngFrames, DamagedFrameHeadersAndCapsFail) {
  struct Case {
    const char* name;
    std::vector<TFrameSpec> frames;
  };
  std::vector<Case> cases;
  cases.push_back({"a frame past the canvas", {kFrames[0], {2, 0, {{kRed, kRed}}, 10, 0, 0}}});
  cases.push_back({"a disposal past the three", {kFrames[0], {0, 0, {{kRed}}, 10, 3, 0}}});
  cases.push_back({"a blend past the two", {kFrames[0], {0, 0, {{kRed}}, 10, 0, 2}}});
  cases.push_back({"a default-image frame smaller than the canvas", {{0, 0, {{kRed}}, 10, 0, 0}, kFrames[2]}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Open(Apng(3, 1, c.frames, 0)), Exception);
  }
  const std::string png = Apng(3, 1, kFrames, 0);
  EXPECT_THROW(Open(png, kMaxPicturePixels, 3), Exception);  // more frames than allowed
  EXPECT_THROW(Open(png, 3 * 4 - 1), Exception);               // four canvases held
  EXPECT_NO_THROW(Open(png, 3 * 4));
  // Cut anywhere: a clean failure or a still, never a crash.
  for (size_t cut = 8; cut < png.size(); cut += 5) {
    try {
      const std::string part = png.substr(0, cut);  // outlives the sequence, as the bytes must
      auto frames = Open(part);
      if (frames) ReadAll(*frames);
    } catch (const Exception&) {
    }
  }
  // Frame data damaged inside: the frame fails when it is read.
  std::string damaged = png;
  damaged[damaged.rfind("fdAT") + 10] ^= 0x55;
  auto frames = Open(damaged);
  ASSERT_TRUE(frames);
  EXPECT_THROW(ReadAll(*frames), Exception);
}

TEST(ApngFrames, ApngasmFramesComeBackExactly) {
  // Two frames that differ in a corner: apngasm writes the second as a smaller, blended rectangle.
  TempDir dir;
  TBitmap first = test::MakePattern(16, 12), second;
  second.Assign(first);
  for (int y = 8; y < 12; ++y)
    for (int x = 10; x < 16; ++x) std::memset(second.ScanLine(y) + size_t(x) * 3, 0x40 + x, 3);
  ASSERT_TRUE(SavePictureFile(dir.File("f001.png"), first));
  ASSERT_TRUE(SavePictureFile(dir.File("f002.png"), second));
  const std::string made = test::CommandOutput("cd " + test::Quote(dir.Path().string()) +
                                               " && apngasm anim.png f001.png 3 20 -l4 -z0 2>&1");
  if (made.find("all done") == std::string::npos) GTEST_SKIP() << "apngasm is not installed: " << made;
  const std::vector<uint8_t> bytes = test::ReadBytes(dir.Path() / "anim.png");
  auto frames = OpenAPNGFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->LoopCount, 4);
  TBitmap frame;
  int duration = 0;
  for (const TBitmap* expected : {&first, &second}) {
    ASSERT_TRUE(frames->Next(frame, duration));
    EXPECT_EQ(duration, 150);
    int wrong = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) wrong += frame.PixelBGRA(x, y) != (expected->PixelBGRA(x, y) | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_FALSE(frames->Next(frame, duration));
}

}  // namespace
}  // namespace kavlo
