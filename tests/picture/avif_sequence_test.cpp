// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF image sequences: a file made by avifenc read frame by frame, sequences written frame by
// frame read back by us and by avifdec, the quality reaching the encoder, caps and damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/avif_sequence.h"
#include "picture/heif_files.h"
#include "picture/picture_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::TempDir;

// The fixture's three 17x11 sources (tests/picture/fixtures/make_fixtures.sh) as B,G,R,A.
struct TPixel {
  int B, G, R, A;
};
TPixel Source(int frame, int x, int y) {
  const auto px = [](int a, int b) { return TPixel{(a * b * 7 + 40) & 255, (b * 23) & 255, (a * 15) & 255, 255}; };
  if (frame == 2) {
    const TPixel p = px(y, x);  // written reversed: R and B exchanged
    return {p.R, p.G, p.B, 255};
  }
  static const int kAlpha[] = {0, 64, 128, 200, 255};
  TPixel p = px(x, y);
  if (frame == 1) p.A = kAlpha[(x + y) % 5];
  return p;
}

// Peak signal-to-noise ratio of a frame's colour against another's, in dB.
double Psnr(const TBitmap& a, const TBitmap& b) {
  double squares = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 4; ++x) {
      if (x % 4 == 3) continue;
      const double d = double(a.ScanLine(y)[x]) - double(b.ScanLine(y)[x]);
      squares += d * d;
    }
  const double mean = squares / (double(a.Width()) * a.Height() * 3);
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// 48x32 frames: smooth gradients moving by frame, 32-bit, the left column transparent when asked.
TBitmap MovingFrame(int i, bool transparentColumn) {
  TBitmap frame;
  frame.SetPixelFormat(pf32bit);
  frame.SetSize(48, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      uint8_t* p = frame.ScanLine(y) + size_t(x) * 4;
      p[0] = uint8_t(x * 4 + i * 8), p[1] = uint8_t(y * 6 + i * 10), p[2] = uint8_t(220 - x * 3 - y);
      p[3] = transparentColumn && x == 0 ? 0 : 255;
    }
  return frame;
}

std::string WriteSequence(const std::vector<TBitmap>& frames, const std::vector<int>& durations, int quality) {
  TSaveRequest request;
  request.Quality = quality;
  auto writer = kAvifFormat.NewAnimationWriter(frames[0].Width(), frames[0].Height(), 0, request);
  for (size_t i = 0; i < frames.size(); ++i) writer->Add(frames[i], durations[i]);
  return writer->Finish();
}

std::vector<uint8_t> Bytes(const std::string& file) { return {file.begin(), file.end()}; }

TEST(AvifSequence, ReadsAvifencFramesExactlyWithDurations) {
  const std::vector<uint8_t> file = test::ReadBytes(test::PictureFixture("avis_three_frames.avif"));
  // The format record opens it as a sequence, as the run does.
  auto frames = kAvifFormat.OpenFrames(file.data(), file.size(), kMaxPicturePixels, kMaxAnimationFrames);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 3);
  EXPECT_EQ(frames->LoopCount, 0);
  ASSERT_EQ(frames->Width, 17);
  ASSERT_EQ(frames->Height, 11);
  const std::vector<int> durations = {100, 40, 250};
  TBitmap frame;
  int duration = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(frames->Next(frame, duration));
    EXPECT_EQ(duration, durations[size_t(i)]);
    ASSERT_EQ(frame.PixelFormat(), pf32bit);
    int wrong = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 17; ++x) {
        const uint8_t* p = frame.ScanLine(y) + size_t(x) * 4;
        const TPixel s = Source(i, x, y);
        if (p[0] != s.B || p[1] != s.G || p[2] != s.R || p[3] != s.A) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_FALSE(frames->Next(frame, duration));
}

TEST(AvifSequence, TenBitFramesRoundAsTheStillDoes) {
  // A lossy 10-bit 4:4:4 sequence made by avifenc: its first frame through the sequence reader
  // and through the still reader (libheif, rounding from 10 bits) are the same pixels.
  TempDir dir;
  const TBitmap a = MovingFrame(0, false), b = MovingFrame(3, false);
  ASSERT_TRUE(SavePictureFile(dir.File("a.png"), a));
  ASSERT_TRUE(SavePictureFile(dir.File("b.png"), b));
  const std::string made = test::CommandOutput(
      "avifenc -s 8 -d 10 --min 10 --max 10 --timescale 1000 --duration 100 " + test::Quote(dir.File("a.png")) +
      " --duration 100 " + test::Quote(dir.File("b.png")) + " " + test::Quote(dir.File("s.avif")) + " 2>&1");
  if (made.find("Wrote AVIF") == std::string::npos) GTEST_SKIP() << "avifenc is not installed: " << made;
  const std::vector<uint8_t> file = test::ReadBytes(dir.Path() / "s.avif");
  auto frames = kAvifFormat.OpenFrames(file.data(), file.size(), kMaxPicturePixels, kMaxAnimationFrames);
  ASSERT_TRUE(frames);
  TBitmap frame, still;
  int duration = 0;
  ASSERT_TRUE(frames->Next(frame, duration));
  LoadHEIFFromBuffer(file.data(), file.size(), still, nullptr);
  ASSERT_EQ(still.Width(), frame.Width());
  const int step = still.PixelFormat() == pf32bit ? 4 : 3;
  int wrong = 0;
  long total[3] = {0, 0, 0};
  for (int y = 0; y < frame.Height(); ++y)
    for (int x = 0; x < frame.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = int(frame.ScanLine(y)[size_t(x) * 4 + size_t(c)]) - int(still.ScanLine(y)[size_t(x * step + c)]);
        wrong += d != 0;
        total[c] += d;
      }
  EXPECT_EQ(wrong, 0) << "B " << total[0] << ", G " << total[1] << ", R " << total[2];
}

TEST(AvifSequence, TrackOnlySequenceShowsItsFirstFrameAsAStill) {
  // The fixture with its still picture taken out: the top-level 'meta' box becomes 'free', and
  // the compatible brand 'avif' (which promises a still) 'iso8'.
  std::vector<uint8_t> file = test::ReadBytes(test::PictureFixture("avis_three_frames.avif"));
  ASSERT_EQ(std::memcmp(&file[16], "avif", 4), 0);
  std::memcpy(&file[16], "iso8", 4);
  for (size_t at = 0; at + 8 <= file.size();) {
    const size_t box = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "meta", 4) == 0) std::memcpy(&file[at + 4], "free", 4);
    if (box < 8) break;
    at += box;
  }
  TBitmap picture;
  EXPECT_THROW(LoadHEIFFromBuffer(file.data(), file.size(), picture), Exception);
  TLoadRequest request;
  kAvifFormat.Load(file.data(), file.size(), picture, request);
  ASSERT_EQ(picture.Width(), 17);
  ASSERT_EQ(picture.Height(), 11);
  ASSERT_EQ(picture.PixelFormat(), pf32bit);  // the sequence has an alpha plane
  int wrong = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 17; ++x) {
      const uint8_t* p = picture.ScanLine(y) + size_t(x) * 4;
      const TPixel s = Source(0, x, y);
      if (p[0] != s.B || p[1] != s.G || p[2] != s.R || p[3] != 255) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  auto frames = OpenAVIFFrames(file.data(), file.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 3);
  // A damaged still keeps libheif's reason: no track to fall back on.
  const std::vector<uint8_t> damaged = test::ReadBytes(test::PictureFixture("avif_damaged_av1.avif"));
  std::string heifReason, recordReason;
  try {
    LoadHEIFFromBuffer(damaged.data(), damaged.size(), picture);
  } catch (const Exception& e) {
    heifReason = e.what();
  }
  try {
    kAvifFormat.Load(damaged.data(), damaged.size(), picture, request);
  } catch (const Exception& e) {
    recordReason = e.what();
  }
  EXPECT_FALSE(heifReason.empty());
  EXPECT_EQ(recordReason, heifReason);
}

TEST(AvifSequence, WrittenFramesDurationsAndAlphaComeBack) {
  std::vector<TBitmap> source;
  for (int i = 0; i < 4; ++i) source.push_back(MovingFrame(i, true));
  const std::vector<int> durations = {100, 0, 20, 70};
  // libavif gives every sample at least one tick: a frame of 0 ms comes back as 1 ms.
  const std::vector<int> readBack = {100, 1, 20, 70};
  const std::string file = WriteSequence(source, durations, 90);
  const std::vector<uint8_t> bytes = Bytes(file);
  auto back = OpenAVIFFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  TBitmap frame;
  int duration = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(back->Next(frame, duration));
    EXPECT_EQ(duration, readBack[i]);
    EXPECT_GT(Psnr(source[i], frame), 40.0);
    // Alpha: the transparent column stays transparent, the rest opaque (within AV1's error).
    EXPECT_LE(frame.ScanLine(5)[3], 8);
    EXPECT_GE(frame.ScanLine(5)[4 * 20 + 3], 247);
  }
  EXPECT_FALSE(back->Next(frame, duration));

  // The reference decoder sees the same sequence.
  TempDir dir;
  test::WriteBytes(dir.Path() / "a.avif", bytes);
  const std::string info = test::CommandOutput("avifdec --info " + test::Quote(dir.File("a.avif")) + " 2>&1");
  if (info.find("Resolution") == std::string::npos) GTEST_SKIP() << "avifdec is not installed: " << info;
  EXPECT_NE(info.find("4 frames"), std::string::npos) << info;
  EXPECT_NE(info.find("[duration 0.10 (100 timescales)]"), std::string::npos) << info;
  EXPECT_NE(info.find("[duration 0.07 (70 timescales)]"), std::string::npos) << info;
  EXPECT_NE(info.find("Alpha          : Not premultiplied"), std::string::npos) << info;
}

TEST(AvifSequence, QualityReachesTheEncoderAndOpaqueFramesStayOpaque) {
  std::vector<TBitmap> source;
  for (int i = 0; i < 3; ++i) {
    source.push_back(MovingFrame(i, false));
    source.back().SetPixelFormat(pf24bit);
  }
  const std::vector<int> durations = {40, 40, 40};
  const std::string low = WriteSequence(source, durations, 20);
  const std::string high = WriteSequence(source, durations, 95);
  EXPECT_LT(low.size(), high.size());
  double psnr[2];
  int i = 0;
  for (const std::string* file : {&low, &high}) {
    const std::vector<uint8_t> bytes = Bytes(*file);
    auto back = OpenAVIFFrames(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    TBitmap frame, wanted;
    int duration = 0;
    ASSERT_TRUE(back->Next(frame, duration));
    wanted.Assign(source[0]);
    wanted.SetPixelFormat(pf32bit);
    psnr[i++] = Psnr(wanted, frame);
    EXPECT_EQ(frame.ScanLine(0)[3], 255);
  }
  EXPECT_LT(psnr[0] + 3, psnr[1]);
  // The formula the stills use through libheif: 100 is the finest level, 0 the coarsest.
  EXPECT_EQ(AvifQualityToQuantizer(100), 0);
  EXPECT_EQ(AvifQualityToQuantizer(0), 63);
  EXPECT_EQ(AvifQualityToQuantizer(75), 16);
}

TEST(AvifSequence, StillsCapsAndDamagedFiles) {
  // A still AVIF (the libheif writer) is no sequence.
  TempDir dir;
  SaveAVIFFile(test::MakePattern(8, 8), dir.File("s.avif"), 60);
  const std::vector<uint8_t> still = test::ReadBytes(dir.Path() / "s.avif");
  EXPECT_EQ(OpenAVIFFrames(still.data(), still.size()), nullptr);

  const std::vector<uint8_t> file = test::ReadBytes(test::PictureFixture("avis_three_frames.avif"));
  EXPECT_THROW(OpenAVIFFrames(file.data(), file.size(), kMaxPicturePixels, 2), Exception);
  // 17 x 11 = 187 pixels, held kFramesHeldAtOnce times.
  EXPECT_THROW(OpenAVIFFrames(file.data(), file.size(), 187 * kFramesHeldAtOnce - 1), Exception);
  EXPECT_NO_THROW(OpenAVIFFrames(file.data(), file.size(), 187 * kFramesHeldAtOnce));
  // Cut short anywhere, or with a byte changed in the AV1 data: a refusal or fewer good frames,
  // never a crash (the run under the sanitizers checks the memory side).
  for (size_t cut = 0; cut < file.size(); cut += 53) {
    try {
      auto frames = OpenAVIFFrames(file.data(), cut);
      TBitmap frame;
      int duration = 0;
      while (frames && frames->Next(frame, duration)) {
      }
    } catch (const Exception&) {
    }
  }
  for (size_t at = file.size() / 2; at < file.size(); at += 97) {
    std::vector<uint8_t> damaged = file;
    damaged[at] ^= 0x5A;
    try {
      auto frames = OpenAVIFFrames(damaged.data(), damaged.size());
      TBitmap frame;
      int duration = 0;
      while (frames && frames->Next(frame, duration)) {
      }
    } catch (const Exception&) {
    }
  }
  // Frames of another size than the first are refused.
  TSaveRequest request;
  auto writer = NewAVIFAnimationWriter(48, 32, 0, request);
  writer->Add(MovingFrame(0, false), 10);
  EXPECT_THROW(writer->Add(test::MakePattern(8, 8), 10), Exception);
}

}  // namespace
}  // namespace kavlo
