// SPDX-License-Identifier: GPL-3.0-or-later
// APNG written frame by frame: read back by our reader and by apngdis (Debian's apngdis), each
// frame pixel by pixel with its duration and the plays, the changed rectangles as written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/apng_frames.h"
#include "picture/apng_writer.h"
#include "picture/zupng.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::TempDir;

// Reads four bytes, most significant first, as PNG stores its numbers. The caller must make sure
// that at + 3 lies inside s.
uint32_t Be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

// Holds both what was read from an fcTL chunk and the rectangles a test expects; in the latter Num
// and Den are only filled in with 0 and not compared.
struct TFrameControl {
  uint32_t Width, Height, X, Y;
  uint16_t Num, Den;
};

// The fcTL chunks of an APNG, in order, and its acTL plays.
std::vector<TFrameControl> FrameControls(const std::string& png, uint32_t* plays) {
  std::vector<TFrameControl> all;
  // The walk starts after the 8-byte signature. Around its data each chunk has 12 bytes: length,
  // type and CRC.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // The data begins at + 8 with the frame count, so the plays are at + 12. Without an acTL,
    // *plays keeps the caller's value.
    if (type == "acTL") *plays = Be32(png, at + 12);
    // The first four data bytes are the sequence number, hence width at + 12. The delay's two
    // 16-bit halves are read as one word at + 28 and split.
    if (type == "fcTL")
      all.push_back({Be32(png, at + 12), Be32(png, at + 16), Be32(png, at + 20), Be32(png, at + 24),
                     uint16_t(Be32(png, at + 28) >> 16), uint16_t(Be32(png, at + 28))});
    // Widened before the addition, which would otherwise wrap in 32 bits for a huge length.
    at += size_t{length} + 12;
  }
  return all;
}

// What a viewer shows of frame: a 24-bit frame is opaque.
uint32_t Shown(const TBitmap& frame, int x, int y) {
  const uint32_t p = frame.PixelBGRA(x, y);
  return frame.PixelFormat() == pf32bit ? p : p | 0xFF000000u;
}

// Sizes that differ give -1, so a comparison with 0 fails and the loop never reads outside the
// smaller bitmap.
int WrongPixels(const TBitmap& got, const TBitmap& expected) {
  if (got.Width() != expected.Width() || got.Height() != expected.Height()) return -1;
  int wrong = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) wrong += Shown(got, x, y) != Shown(expected, x, y);
  return wrong;
}

// SetUp runs before each test, so both readers judge a file written from the same frames and
// durations.
class ApngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Transparent noise; a block of it changed; the same again; an opaque 24-bit picture.
    frames[0] = test::RandomPicture(20, 14, pf32bit, 7);
    frames[1].Assign(frames[0]);
    // Columns 3..9 and rows 4..7 change: the 7x4 rectangle at (3, 4) that the reader test expects
    // in the second fcTL.
    for (int y = 4; y < 8; ++y)
      for (int x = 3; x < 10; ++x) frames[1].SetPixelBGRA(x, y, 0x80000000u | uint32_t(x * 9 + y));
    frames[2].Assign(frames[1]);
    frames[3] = test::MakePattern(20, 14);
    TSaveRequest request;
    std::unique_ptr<TAnimationWriter> writer = NewAPNGWriter(20, 14, 5, request);
    for (int i = 0; i < 4; ++i) writer->Add(frames[i], durations[i]);
    file = writer->Finish();
  }
  TBitmap frames[4];
  // 70000 does not fit a 16-bit numerator in thousandths, so it needs a coarser fraction, such as
  // 70/1.
  const int durations[4] = {0, 40, 70000, 1234};
  std::string file;
};

TEST_F(ApngWriterTest, OurReaderGivesEveryFrameBack) {
  auto back = OpenAPNGFrames(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  EXPECT_EQ(back->LoopCount, 5);
  TBitmap frame;
  // Starts at -1 so that the first frame's 0 must really come from Next.
  int duration = -1;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(back->Next(frame, duration));
    EXPECT_EQ(duration, durations[i]);
    EXPECT_EQ(WrongPixels(frame, frames[i]), 0);
  }
  EXPECT_FALSE(back->Next(frame, duration));
  // Only what changed is stored after the first frame; an unchanged frame is one pixel.
  uint32_t plays = 99;
  const std::vector<TFrameControl> controls = FrameControls(file, &plays);
  ASSERT_EQ(controls.size(), 4u);
  EXPECT_EQ(plays, 5u);
  const TFrameControl whole{20, 14, 0, 0, 0, 0}, block{7, 4, 3, 4, 0, 0}, pixel{1, 1, 0, 0, 0, 0};
  // The first pair fixes the element type for the braced ones after it. The last frame is a
  // different picture, so its rectangle is the whole canvas again.
  for (const auto& [i, r] : {std::pair{0, whole}, {1, block}, {2, pixel}, {3, whole}}) {
    SCOPED_TRACE(i);
    const TFrameControl& c = controls[size_t(i)];
    EXPECT_EQ(c.Width, r.Width);
    EXPECT_EQ(c.Height, r.Height);
    EXPECT_EQ(c.X, r.X);
    EXPECT_EQ(c.Y, r.Y);
  }
}

TEST_F(ApngWriterTest, ApngdisGivesEveryFrameBack) {
  TempDir dir;
  test::WriteBytes(dir.Path() / "anim.png", std::vector<uint8_t>(file.begin(), file.end()));
  const std::string said =
      test::CommandOutput("cd " + test::Quote(dir.Path().string()) + " && apngdis anim.png 2>&1");
  if (said.find("all done") == std::string::npos) GTEST_SKIP() << "apngdis is not installed: " << said;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // apngdis numbers its files from 1: frames[0] is apngframe1.png.
    const std::string name = "apngframe" + std::to_string(i + 1);
    TPNGImage frame;
    frame.LoadPNG(dir.File(name + ".png"));
    EXPECT_EQ(WrongPixels(frame, frames[i]), 0);
    // "delay=num/den"
    const std::string delay = test::ReadText(dir.Path() / (name + ".txt"));
    unsigned num = 0, den = 0;
    ASSERT_EQ(std::sscanf(delay.c_str(), "delay=%u/%u", &num, &den), 2) << delay;
    ASSERT_GT(den, 0u);
    // 1234 ms reduced to 617/500 gives 617 * 1000 / 500 = 1234 again.
    EXPECT_EQ(num * 1000 / den, unsigned(durations[i])) << delay;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "apngframe5.png"));
}

TEST(ApngWriter, DelaysAsFractionsOfASecond) {
  struct Case {
    int ms;
    uint16_t num, den;
  };
  // Up to 65535 ms the fraction is exact: 65535/1000 reduces to 13107/200. For 65536 ms,
  // hundredths are expected: 65.536 s rounds to 6554/100, that is 3277/50. Negative delays count
  // as 0, and the longest is held at 65535 seconds.
  for (const Case c : {Case{0, 0, 1}, Case{-5, 0, 1}, Case{100, 1, 10}, Case{33, 33, 1000}, Case{65535, 13107, 200},
                       Case{65536, 3277, 50}, Case{700000, 700, 1}, Case{700000000, 65535, 1}}) {
    uint16_t num = 1, den = 1;
    APNGDelay(c.ms, num, den);
    EXPECT_EQ(num, c.num) << c.ms;
    EXPECT_EQ(den, c.den) << c.ms;
  }
}

TEST(ApngWriter, MetadataGoesBeforeTheFirstFrame) {
  TPictureMetadata kept;
  kept.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  TSaveRequest request;
  // The request holds only a pointer, so kept is declared first and outlives the request and the
  // writer.
  request.Metadata = &kept;
  std::unique_ptr<TAnimationWriter> writer = NewAPNGWriter(3, 2, 0, request);
  const TBitmap a = test::MakePattern(3, 2);
  TBitmap b;
  b.Assign(a);
  b.SetPixelBGRA(2, 1, 0);
  writer->Add(a, 10);
  writer->Add(b, 10);
  // A frame wider than the canvas is refused, and the writer must still finish the two frames
  // already added.
  EXPECT_THROW(writer->Add(test::MakePattern(4, 2), 10), Exception);
  const std::string file = writer->Finish();
  TPNGImage still;
  TPictureMetadata read;
  still.LoadPNGFromBuffer(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &read);
  EXPECT_EQ(read.Xmp, kept.Xmp);
  EXPECT_EQ(WrongPixels(still, a), 0);
  // Both searches would also agree if the keyword were absent; the Xmp comparison above rules that
  // out.
  EXPECT_EQ(file.find("XML:com.adobe.xmp"), file.rfind("XML:com.adobe.xmp"));  // once, not per frame
}

}  // namespace
}  // namespace kavlo
