// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL animations: a file cjxl made from a GIF read frame by frame (every frame as our GIF
// reader composes it, each duration), ours written frame by frame and read back by jxlinfo and
// by us, and stills that are no animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/gif_files.h"
#include "picture/jxl_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::MakeGif;
using test::TempDir;

// 3x2, four frames of 100, 50, 200 and 70 ms: kept, restored, cleared, and a transparent index
// over the frame before; NETSCAPE 4 (five plays).
std::vector<uint8_t> SourceGif() {
  return MakeGif(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                 {
                     {0, 0, 3, 2, 1, 10, -1, {}, {0, 0, 0, 1, 1, 1}},
                     {1, 0, 1, 2, 3, 5, -1, {}, {2, 3}},
                     {2, 1, 1, 1, 2, 20, -1, {}, {2}},
                     {0, 0, 2, 1, 1, 7, 0, {0x123456, 0xFFFF00}, {0, 1}},
                 },
                 4);
}

struct TFrames {
  std::vector<std::vector<uint32_t>> Pixels;  // 0xAARRGGBB
  std::vector<int> Durations;
};
TFrames ReadAll(TFrameSequence& sequence) {
  TFrames read;
  TBitmap frame;
  int duration = 0;
  while (sequence.Next(frame, duration)) {
    EXPECT_EQ(frame.PixelFormat(), pf32bit);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) pixels.push_back(frame.PixelBGRA(x, y));
    read.Pixels.push_back(pixels);
    read.Durations.push_back(duration);
  }
  return read;
}

TFrames GifFrames(const std::vector<uint8_t>& gif) {
  auto frames = OpenGIFFrames(gif.data(), gif.size());
  return frames ? ReadAll(*frames) : TFrames{};
}

TEST(JxlAnimation, CjxlFramesReadAsComposed) {
  // cjxl's own GIF import clears the whole canvas for a background disposal where viewers clear
  // the frame's rectangle: this source has none.
  TempDir dir;
  const std::vector<uint8_t> gif = MakeGif(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                           {
                                               {0, 0, 3, 2, 1, 10, -1, {}, {0, 0, 0, 1, 1, 1}},
                                               {1, 0, 1, 2, 3, 5, -1, {}, {2, 3}},
                                               {2, 1, 1, 1, 1, 20, -1, {}, {2}},
                                               {0, 0, 2, 1, 1, 7, 0, {0x123456, 0xFFFF00}, {0, 1}},
                                           },
                                           4);
  test::WriteBytes(dir.Path() / "a.gif", gif);
  const std::string made =
      test::CommandOutput("cjxl -d 0 " + test::Quote(dir.File("a.gif")) + " " + test::Quote(dir.File("a.jxl")) + " 2>&1");
  if (!std::filesystem::exists(dir.Path() / "a.jxl")) GTEST_SKIP() << "cjxl (libjxl-tools) is not installed: " << made;
  const std::vector<uint8_t> jxl = test::ReadBytes(dir.Path() / "a.jxl");
  auto frames = kJxlFormat.OpenFrames(jxl.data(), jxl.size(), kMaxPicturePixels, kMaxAnimationFrames);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 4);
  EXPECT_EQ(frames->Width, 3);
  EXPECT_EQ(frames->Height, 2);
  const TFrames read = ReadAll(*frames), expected = GifFrames(gif);
  EXPECT_EQ(read.Durations, (std::vector<int>{100, 50, 200, 70}));
  ASSERT_EQ(read.Pixels.size(), expected.Pixels.size());
  for (size_t i = 0; i < read.Pixels.size(); ++i) EXPECT_EQ(read.Pixels[i], expected.Pixels[i]) << "frame " << i;
}

TEST(JxlAnimation, WrittenFramesDurationsAndPlaysComeBack) {
  const std::vector<uint8_t> gif = SourceGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  ASSERT_TRUE(source);
  TSaveRequest request;
  request.Lossless = true;
  auto writer = kJxlFormat.NewAnimationWriter(source->Width, source->Height, source->LoopCount, request);
  TBitmap frame;
  int duration = 0;
  while (source->Next(frame, duration)) writer->Add(frame, duration);
  const std::string file = writer->Finish();
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  auto back = kJxlFormat.OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, kMaxAnimationFrames);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  EXPECT_EQ(back->LoopCount, 5);
  const TFrames read = ReadAll(*back), expected = GifFrames(gif);
  EXPECT_EQ(read.Durations, expected.Durations);
  EXPECT_EQ(read.Pixels, expected.Pixels);

  // jxlinfo sees an animation of four frames and their durations.
  TempDir dir;
  test::WriteBytes(dir.Path() / "w.jxl", bytes);
  const std::string info = test::CommandOutput("jxlinfo " + test::Quote(dir.File("w.jxl")) + " 2>&1");
  if (info.find("JPEG XL") == std::string::npos) GTEST_SKIP() << "jxlinfo is not installed: " << info;
  EXPECT_NE(info.find("JPEG XL animation, 3x2"), std::string::npos) << info;
  size_t frames = 0;
  for (size_t at = info.find("duration: "); at != std::string::npos; at = info.find("duration: ", at + 1)) ++frames;
  EXPECT_EQ(frames, 4u) << info;
  EXPECT_NE(info.find("duration: 200.0 ms"), std::string::npos) << info;
}

TEST(JxlAnimation, StillsAreNoAnimationAndDamageFails) {
  TempDir dir;
  SaveJXLFile(test::MakePattern(4, 3), dir.File("s.jxl"), 90, false);
  const std::vector<uint8_t> still = test::ReadBytes(dir.Path() / "s.jxl");
  EXPECT_EQ(kJxlFormat.OpenFrames(still.data(), still.size(), kMaxPicturePixels, kMaxAnimationFrames), nullptr);

  const std::vector<uint8_t> gif = SourceGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  auto writer = kJxlFormat.NewAnimationWriter(3, 2, 0, TSaveRequest{});
  TBitmap frame;
  int duration = 0;
  while (source->Next(frame, duration)) writer->Add(frame, duration);
  const std::string file = writer->Finish();
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  // More frames than allowed, a canvas past the cap and a file cut short fail.
  EXPECT_THROW(kJxlFormat.OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, 3), Exception);
  EXPECT_THROW(kJxlFormat.OpenFrames(bytes.data(), bytes.size(), 6 * 3 - 1, 10), Exception);
  EXPECT_THROW(
      {
        auto cut = kJxlFormat.OpenFrames(bytes.data(), bytes.size() - 8, kMaxPicturePixels, 10);
        if (cut) ReadAll(*cut);
      },
      Exception);
  // Frames of another size are refused.
  EXPECT_THROW(writer->Add(test::MakePattern(4, 4), 10), Exception);
}

}  // namespace
}  // namespace kavlo
