// SPDX-License-Identifier: GPL-3.0-or-later
// Animations read as whole frames (every GIF disposal method, transparency, local colour tables,
// loop counts) and animated WebP written frame by frame, read back by us and by webpmux.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/gif_files.h"
#include "picture/webp_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::MakeGif;
using test::TempDir;
using test::TGifFrameSpec;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr uint32_t kClear = 0;  // a transparent canvas pixel, as 0xAARRGGBB

// 3x1 canvas, four frames: kept, restored to previous, cleared to the background, and a frame
// with a local colour table whose transparent index leaves the pixel below as it was.
std::vector<uint8_t> DisposalGif(int loopCount = 3) {
  return MakeGif(3, 1, {kRed, kGreen, kBlue, 0xFFFFFF},
                 {
                     {0, 0, 3, 1, 1, 10, -1, {}, {0, 0, 0}},
                     {1, 0, 1, 1, 3, 0, -1, {}, {1}},
                     {2, 0, 1, 1, 2, 2, -1, {}, {2}},
                     {0, 0, 2, 1, 1, 7, 0, {0x123456, kYellow}, {0, 1}},
                 },
                 loopCount);
}

// The frames as viewers show them, 0xAARRGGBB.
const std::vector<std::vector<uint32_t>> kShown = {
    {0xFF000000 | kRed, 0xFF000000 | kRed, 0xFF000000 | kRed},
    {0xFF000000 | kRed, 0xFF000000 | kGreen, 0xFF000000 | kRed},
    {0xFF000000 | kRed, 0xFF000000 | kRed, 0xFF000000 | kBlue},
    {0xFF000000 | kRed, 0xFF000000 | kYellow, kClear},
};
const std::vector<int> kDurations = {100, 0, 20, 70};

uint32_t Pixel(const TBitmap& frame, int x, int y) {
  const uint8_t* p = frame.ScanLine(y) + size_t(x) * 4;
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

struct TRead {
  std::vector<std::vector<uint32_t>> Frames;
  std::vector<int> Durations;
};

TRead ReadAll(TFrameSequence& sequence) {
  TRead read;
  TBitmap frame;
  int duration = 0;
  while (sequence.Next(frame, duration)) {
    EXPECT_EQ(frame.PixelFormat(), pf32bit);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) pixels.push_back(Pixel(frame, x, y));
    read.Frames.push_back(pixels);
    read.Durations.push_back(duration);
  }
  return read;
}

TEST(GifFrames, EveryDisposalMethodComposesAsViewersShowIt) {
  const std::vector<uint8_t> gif = DisposalGif();
  auto frames = OpenGIFFrames(gif.data(), gif.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 4);
  EXPECT_EQ(frames->LoopCount, 4);  // NETSCAPE 3: three repeats after the first play
  EXPECT_EQ(frames->Width, 3);
  EXPECT_EQ(frames->Height, 1);
  const TRead read = ReadAll(*frames);
  EXPECT_EQ(read.Frames, kShown);
  EXPECT_EQ(read.Durations, kDurations);
}

TEST(GifFrames, LoopExtensionAndStills) {
  // No loop extension: played once. A loop count of 0: forever.
  std::vector<uint8_t> gif = DisposalGif(-1);
  EXPECT_EQ(OpenGIFFrames(gif.data(), gif.size())->LoopCount, 1);
  gif = DisposalGif(0);
  EXPECT_EQ(OpenGIFFrames(gif.data(), gif.size())->LoopCount, 0);
  // One frame is a still: read as a picture, not as an animation.
  gif = MakeGif(2, 1, {kRed, kGreen}, {{0, 0, 2, 1, 0, 5, -1, {}, {0, 1}}}, 0);
  EXPECT_EQ(OpenGIFFrames(gif.data(), gif.size()), nullptr);
}

TEST(GifFrames, CapsAndDamagedFilesFailCleanly) {
  const std::vector<uint8_t> gif = DisposalGif();
  EXPECT_THROW(OpenGIFFrames(gif.data(), gif.size(), kMaxPicturePixels, 3), Exception);
  // The canvas counts as many times as the reader holds it: 3 pixels x 3 is past a cap of 8.
  EXPECT_THROW(OpenGIFFrames(gif.data(), gif.size(), 8), Exception);
  EXPECT_NO_THROW(OpenGIFFrames(gif.data(), gif.size(), 9));
  for (size_t cut = 13; cut < gif.size() - 1; cut += 7) {
    try {
      auto frames = OpenGIFFrames(gif.data(), cut);
      if (frames) ReadAll(*frames);
    } catch (const Exception&) {
    }
  }
  // A frame past the screen widens the canvas rather than being drawn outside it.
  const std::vector<uint8_t> wide = MakeGif(1, 1, {kRed, kGreen},
                                            {{0, 0, 1, 1, 1, 1, -1, {}, {0}}, {2, 1, 1, 1, 1, 1, -1, {}, {1}}}, 0);
  auto frames = OpenGIFFrames(wide.data(), wide.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->Width, 3);
  EXPECT_EQ(frames->Height, 2);
  const TRead read = ReadAll(*frames);
  ASSERT_EQ(read.Frames.size(), 2u);
  EXPECT_EQ(read.Frames[1][5], 0xFF000000 | kGreen);
}

std::vector<uint8_t> WriteWebP(TFrameSequence& source, const TSaveRequest& request) {
  auto writer = kWebPFormat.NewAnimationWriter(source.Width, source.Height, source.LoopCount, request);
  TBitmap frame;
  int duration = 0;
  while (source.Next(frame, duration)) writer->Add(frame, duration);
  const std::string file = writer->Finish();
  return {file.begin(), file.end()};
}

TEST(WebPAnimation, LosslessKeepsEveryFrameDurationAndLoop) {
  const std::vector<uint8_t> gif = DisposalGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  TSaveRequest request;
  request.Lossless = true;
  const std::vector<uint8_t> webp = WriteWebP(*source, request);

  auto back = OpenWebPFrames(webp.data(), webp.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  EXPECT_EQ(back->LoopCount, 4);
  const TRead read = ReadAll(*back);
  EXPECT_EQ(read.Frames, kShown);
  EXPECT_EQ(read.Durations, kDurations);

  // The reference tool sees the same animation.
  TempDir dir;
  test::WriteBytes(dir.Path() / "a.webp", webp);
  const std::string info = test::CommandOutput("webpmux -info " + test::Quote(dir.File("a.webp")) + " 2>&1");
  if (info.find("Canvas size") == std::string::npos) GTEST_SKIP() << "webpmux is not installed: " << info;
  EXPECT_NE(info.find("Number of frames: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("Loop Count : 4"), std::string::npos) << info;
  EXPECT_NE(info.find("Canvas size: 3 x 1"), std::string::npos) << info;
}

TEST(WebPAnimation, LossyAndStillFiles) {
  // Lossy at a quality: same frames and timing, pixels close to the source's.
  const std::vector<uint8_t> gif = DisposalGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  TSaveRequest request;
  request.Quality = 90;
  const std::vector<uint8_t> webp = WriteWebP(*source, request);
  auto back = OpenWebPFrames(webp.data(), webp.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->LoopCount, 4);
  EXPECT_EQ(ReadAll(*back).Durations, kDurations);
  // A still WebP is no animation.
  TempDir dir;
  TBitmap still = test::MakePattern(4, 4);
  SaveWebPFile(still, dir.File("s.webp"), 80, false);
  const std::vector<uint8_t> bytes = test::ReadBytes(dir.Path() / "s.webp");
  EXPECT_EQ(OpenWebPFrames(bytes.data(), bytes.size()), nullptr);
  // Frames of another size than the canvas are refused.
  auto writer = kWebPFormat.NewAnimationWriter(3, 1, 0, request);
  EXPECT_THROW(writer->Add(still, 10), Exception);
}

std::vector<uint8_t> WriteGif(TFrameSequence& source) {
  auto writer = kGifFormat.NewAnimationWriter(source.Width, source.Height, source.LoopCount, TSaveRequest{});
  TBitmap frame;
  int duration = 0;
  while (source.Next(frame, duration)) writer->Add(frame, duration);
  const std::string file = writer->Finish();
  return {file.begin(), file.end()};
}

// Each frame's rectangle and disposal as giflib reads the file, and the colour tables: the
// global table's size (0: none) and each frame's own table's size (0: it uses the global one).
struct TWrittenFrame {
  int Left, Top, Width, Height, Disposal;
  bool operator==(const TWrittenFrame&) const = default;
};
struct TColourTables {
  int Global = -1;
  std::vector<int> Local;
};
std::vector<TWrittenFrame> FrameLayout(const std::vector<uint8_t>& bytes, TColourTables* tables = nullptr) {
  struct TFrom {
    const std::vector<uint8_t>* Bytes;
    size_t At = 0;
  } from{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&from, [](GifFileType* g, GifByteType* buffer, int count) {
    auto* f = static_cast<TFrom*>(g->UserData);
    const size_t n = std::min(size_t(count), f->Bytes->size() - f->At);
    std::copy_n(f->Bytes->data() + f->At, n, buffer);
    f->At += n;
    return int(n);
  }, &error);
  std::vector<TWrittenFrame> layout;
  if (!gif || DGifSlurp(gif) != GIF_OK) return layout;
  if (tables) tables->Global = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    if (tables) tables->Local.push_back(d.ColorMap ? d.ColorMap->ColorCount : 0);
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    layout.push_back({d.Left, d.Top, d.Width, d.Height, control.DisposalMode});
  }
  DGifCloseFile(gif, &error);
  return layout;
}

TEST(GifAnimation, RoundTripKeepsFramesTimingAndLoop) {
  for (int loop : {3, 1, 0}) {
    SCOPED_TRACE(loop);
    const std::vector<uint8_t> gif = DisposalGif(loop);
    auto source = OpenGIFFrames(gif.data(), gif.size());
    const std::vector<uint8_t> written = WriteGif(*source);
    auto back = OpenGIFFrames(written.data(), written.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->LoopCount, source->LoopCount);
    const TRead read = ReadAll(*back);
    EXPECT_EQ(read.Frames, kShown);
    EXPECT_EQ(read.Durations, kDurations);
  }
  // Only what changed is written; the frame before one that clears a pixel is written whole
  // and cleared after showing.
  const std::vector<uint8_t> gif = DisposalGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  const std::vector<TWrittenFrame> expected = {
      {0, 0, 3, 1, 1}, {1, 0, 1, 1, 1}, {0, 0, 3, 1, 2}, {0, 0, 2, 1, 1}};
  EXPECT_EQ(FrameLayout(WriteGif(*source)), expected);
}

// The NETSCAPE loop count a GIF file stores; -1 when it has no loop extension.
int NetscapeCount(const std::vector<uint8_t>& gif) {
  static const char kName[] = "NETSCAPE2.0";
  const auto at = std::search(gif.begin(), gif.end(), kName, kName + 11);
  if (at == gif.end() || gif.end() - at < 15) return -1;
  return at[13] | at[14] << 8;
}

TEST(LoopCounts, PlaysAsBrowsersCountThemBetweenGifAndWebP) {
  // GIF NETSCAPE n repeats after the first play; WebP stores the plays in all (0: forever).
  struct Case {
    int netscape;  // -1: no loop extension
    int plays;
    int webpLoop;
  };
  const Case cases[] = {{-1, 1, 1}, {0, 0, 0}, {1, 2, 2}, {5, 6, 6}, {65535, 65536, 65535}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netscape);
    const std::vector<uint8_t> gif = DisposalGif(c.netscape);
    auto source = OpenGIFFrames(gif.data(), gif.size());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->LoopCount, c.plays);
    // GIF to GIF keeps the count as stored, the extension of NETSCAPE 1 included.
    const std::vector<uint8_t> gifAgain = WriteGif(*source);
    EXPECT_EQ(NetscapeCount(gifAgain), c.netscape);

    source = OpenGIFFrames(gif.data(), gif.size());
    TSaveRequest request;
    request.Lossless = true;
    const std::vector<uint8_t> webp = WriteWebP(*source, request);
    auto webpFrames = OpenWebPFrames(webp.data(), webp.size());
    ASSERT_TRUE(webpFrames);
    EXPECT_EQ(webpFrames->LoopCount, c.webpLoop);
    test::WriteBytes(dir.Path() / "a.webp", webp);
    const std::string info = test::CommandOutput("webpmux -info " + test::Quote(dir.File("a.webp")) + " 2>&1");
    EXPECT_NE(info.find("Loop Count : " + std::to_string(c.webpLoop) + "\n"), std::string::npos) << info;
    // And back: WebP's plays become GIF repeats (65535 plays: 65534 repeats).
    const std::vector<uint8_t> gifFromWebP = WriteGif(*webpFrames);
    EXPECT_EQ(NetscapeCount(gifFromWebP), c.netscape == 65535 ? 65534 : c.netscape);
    test::WriteBytes(dir.Path() / "b.gif", gifFromWebP);
    const std::string gifInfo = test::CommandOutput("gifsicle --info " + test::Quote(dir.File("b.gif")) + " 2>&1");
    if (gifInfo.find("logical screen") == std::string::npos) continue;  // gifsicle is not installed
    const std::string loop = c.netscape < 0 ? "" : c.netscape == 0 ? "loop forever" : "loop count " + std::to_string(NetscapeCount(gifFromWebP));
    if (loop.empty()) {
      EXPECT_EQ(gifInfo.find("loop"), std::string::npos) << gifInfo;
    } else {
      EXPECT_NE(gifInfo.find(loop), std::string::npos) << gifInfo;
    }
  }
}

TEST(GifAnimation, CopyOfFullTablesIsExact) {
  // Each frame's 256 colours (or 255 and a transparent index) come back exactly, frame by frame.
  const std::vector<uint8_t> gif = test::FullPaletteGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  ASSERT_TRUE(source);
  const TRead expected = ReadAll(*source);
  ASSERT_EQ(expected.Frames.size(), 3u);
  source = OpenGIFFrames(gif.data(), gif.size());
  const std::vector<uint8_t> written = WriteGif(*source);
  auto back = OpenGIFFrames(written.data(), written.size());
  ASSERT_TRUE(back);
  const TRead read = ReadAll(*back);
  ASSERT_EQ(read.Frames.size(), expected.Frames.size());
  for (size_t i = 0; i < read.Frames.size(); ++i) {
    int wrong = 0;
    for (size_t p = 0; p < read.Frames[i].size(); ++p) wrong += read.Frames[i][p] != expected.Frames[i][p];
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }
}

// A width x 16 frame of up to width x 16 opaque colours: the i-th pixel (row by row) has
// value + min(i, count - 1) * step as 0xRRGGBB.
TBitmap ColourRamp(int value, int step, int count, int width = 16) {
  TBitmap frame;
  frame.SetPixelFormat(pf32bit);
  frame.SetSize(width, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = frame.ScanLine(y) + size_t(x) * 4;
      const int v = value + std::min(x + width * y, count - 1) * step;
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 255;
    }
  return frame;
}

TEST(GifAnimation, OneGlobalTableWhileTheColoursFit) {
  // The disposal animation's five colours and its transparent index: one global table of 8,
  // no frame with a table of its own, frames exact (RoundTripKeepsFramesTimingAndLoop).
  const std::vector<uint8_t> gif = DisposalGif();
  auto source = OpenGIFFrames(gif.data(), gif.size());
  TColourTables tables;
  FrameLayout(WriteGif(*source), &tables);
  EXPECT_EQ(tables.Global, 8);
  EXPECT_EQ(tables.Local, (std::vector<int>{0, 0, 0, 0}));

  struct Case {
    const char* name;
    std::vector<TBitmap> frames;
    int global;
    std::vector<int> local;
  };
  std::vector<Case> cases;
  // 255 colours (one entry stays for the transparent index), then the same frame: they fit.
  // Then 255 others: that frame gets a table of its own. 256 colours do not fit.
  cases.push_back({"full table, then a frame of new colours", {}, 256, {0, 0, 256}});
  cases.back().frames.push_back(ColourRamp(0, 1, 255));
  cases.back().frames.push_back(ColourRamp(0, 1, 255));
  cases.back().frames.push_back(ColourRamp(0x400000, 3, 255));
  cases.push_back({"first frame of 256 colours", {}, 0, {256, 256}});
  cases.back().frames.push_back(ColourRamp(0, 1, 256));
  cases.back().frames.push_back(ColourRamp(0x800000, 5, 256));
  cases.push_back({"some colours, then a few new ones", {}, 8, {0, 0}});
  cases.back().frames.push_back(ColourRamp(0x102030, 0x010101, 3));
  cases.back().frames.push_back(ColourRamp(0x102030, 0x010101, 5));
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = kGifFormat.NewAnimationWriter(c.frames[0].Width(), 16, 0, TSaveRequest{});
    for (const TBitmap& frame : c.frames) writer->Add(frame, 50);
    const std::string file = writer->Finish();
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    TColourTables written;
    const std::vector<TWrittenFrame> layout = FrameLayout(bytes, &written);
    EXPECT_EQ(written.Global, c.global);
    ASSERT_EQ(written.Local.size(), c.local.size());
    for (size_t i = 0; i < c.local.size(); ++i) {
      // A frame with a table of its own: libimagequant's table, of up to 256 entries.
      if (c.local[i] == 0) {
        EXPECT_EQ(written.Local[i], 0) << i;
      } else {
        EXPECT_GT(written.Local[i], 0) << i;
      }
    }
    // Frames that used the global table come back exactly.
    auto back = OpenGIFFrames(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    TBitmap frame;
    int duration = 0;
    for (size_t i = 0; i < c.frames.size() && back->Next(frame, duration); ++i) {
      if (c.local[i] != 0) continue;
      int wrong = 0;
      for (int y = 0; y < 16; ++y)
        wrong += std::memcmp(frame.ScanLine(y), c.frames[i].ScanLine(y), size_t(frame.Width()) * 4) != 0;
      EXPECT_EQ(wrong, 0) << i;
    }
  }
}

TEST(GifAnimation, ManyColoursStayCloseAndTransparencyStays) {
  // 64 x 64 with 4096 colours and a transparent corner: within the palette's error.
  TBitmap picture;
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = picture.ScanLine(y) + size_t(x) * 4;
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t((x + y) * 2), p[3] = x < 8 && y < 8 ? 0 : 255;
    }
  TempDir dir;
  SaveGIFFile(picture, dir.File("g.gif"));
  TBitmap back;
  LoadGIFFile(dir.File("g.gif"), back);
  ASSERT_EQ(back.PixelFormat(), pf32bit);
  ASSERT_EQ(back.Width(), 64);
  double total = 0;
  int worst = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* a = picture.ScanLine(y) + size_t(x) * 4;
      const uint8_t* b = back.ScanLine(y) + size_t(x) * 4;
      ASSERT_EQ(b[3], a[3]) << x << "," << y;
      if (a[3] == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(a[c]) - int(b[c]));
        worst = std::max(worst, d);
        total += d;
      }
    }
  EXPECT_LE(worst, 40);
  EXPECT_LE(total / (64 * 64 * 3), 4.0);
}

}  // namespace
}  // namespace kavlo
