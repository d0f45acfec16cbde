// SPDX-License-Identifier: GPL-3.0-or-later
// Animated sources through the run: every frame through the same operation into an animated
// target, the first frame (said so in the report) into a target that holds no animation or when
// the extra asks, and a source damaged after its first frame failing as unreadable.
#include <gtest/gtest.h>

#include <algorithm>

#include "convert/run_fixture.h"
#include "convert/run_report.h"
#include "convert/size_target.h"
#include "convert/translations.h"
#include "common/icc_fixture.h"
#include "imaging/colour_profile.h"
#include "picture/apng_frames.h"
#include "picture/avif_sequence.h"
#include "picture/gif_files.h"
#include "picture/heif_files.h"
#include "picture/webp_files.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

using test::MakeGif;

class AnimationRunTest : public test::RunFixture {
 protected:
  // 3x1, four frames with every disposal method (see the reader's tests), NETSCAPE 2 (3 plays).
  std::string AnimatedGif(const std::string& name, size_t cut = 0) {
    std::vector<uint8_t> gif = MakeGif(3, 1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                       {
                                           {0, 0, 3, 1, 1, 10, -1, {}, {0, 0, 0}},
                                           {1, 0, 1, 1, 3, 0, -1, {}, {1}},
                                           {2, 0, 1, 1, 2, 2, -1, {}, {2}},
                                           {0, 0, 2, 1, 1, 7, 0, {0x123456, 0xFFFF00}, {0, 1}},
                                       },
                                       2);
    if (cut) gif.resize(cut);
    const std::string path = dir.File(name);
    test::WriteBytes(path, gif);
    return path;
  }
  static int32_t IndexOf(const TPictureFormat& format) {
    for (const TFormatEntry& entry : Formats())
      if (entry.Record == &format) return static_cast<int32_t>(&entry - Formats().data());
    return -1;
  }
  static int32_t WebPIndex() { return IndexOf(kWebPFormat); }
  void KeepReport() {
    view.onCompleted = [this](const TZuPicConverterThread& worker) {
      entry = EntryOf(worker);
      frames = worker.FramesInSource;
      firstOnly = worker.FirstFrameOnly;
    };
  }
  TReportEntry entry;
  int frames = -1;
  bool firstOnly = false;
};

uint32_t Rgb(const TBitmap& frame, int x, int y) {
  const uint8_t* p = frame.ScanLine(y) + size_t(x) * 4;
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

TEST_F(AnimationRunTest, EveryFrameGetsTheSameOperation) {
  // Doubled with the rough resampler: each source pixel becomes 2x2 of its colour, in WebP
  // (lossless), in GIF, whose palette holds these few colours exactly, and in APNG (asked for).
  const std::vector<std::vector<uint32_t>> shown = {{0xFF0000, 0xFF0000, 0xFF0000},
                                                    {0xFF0000, 0x00FF00, 0xFF0000},
                                                    {0xFF0000, 0xFF0000, 0x0000FF},
                                                    {0xFF0000, 0xFFFF00, 0x000000}};
  const std::vector<int> durations = {100, 0, 20, 70};
  for (const TPictureFormat* format : {&kWebPFormat, &kGifFormat, &kPngFormat}) {
    SCOPED_TRACE(format->Id);
    view.choices.Extras.ApngAnimation = true;
    view.files = {AnimatedGif("a.gif")};
    view.choices.FormatIndex = IndexOf(*format);
    view.choices.OperationIndex = opDouble;
    view.choices.Extras.WebPLossless = true;
    KeepReport();
    RunToEnd();
    ASSERT_EQ(view.results[view.files[0]], crSaved);
    EXPECT_FALSE(firstOnly);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(entry.Code, rcConverted);
    EXPECT_EQ(entry.Reason, "");

    const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
    auto back = format->OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, kMaxAnimationFrames);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->FrameCount, 4);
    EXPECT_EQ(back->LoopCount, 3);
    ASSERT_EQ(back->Width, 6);
    ASSERT_EQ(back->Height, 2);
    TBitmap frame;
    int duration = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(back->Next(frame, duration));
      EXPECT_EQ(duration, durations[i]);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Rgb(frame, x, y), shown[i][size_t(x / 2)]) << x << "," << y;
    }
    EXPECT_FALSE(back->Next(frame, duration));
  }
}

// The picture steps act on every frame: each 3x1 frame mirrored, then turned into a 1x3 column
// whose top is the frame's right end.
TEST_F(AnimationRunTest, EveryFrameGetsThePictureSteps) {
  const std::vector<std::vector<uint32_t>> shown = {{0xFF0000, 0xFF0000, 0xFF0000},
                                                    {0xFF0000, 0x00FF00, 0xFF0000},
                                                    {0xFF0000, 0xFF0000, 0x0000FF},
                                                    {0xFF0000, 0xFFFF00, 0x000000}};
  view.files = {AnimatedGif("a.gif")};
  view.choices.FormatIndex = WebPIndex();
  view.choices.Extras.WebPLossless = true;
  view.choices.Extras.Flip = 1;
  view.choices.Extras.Turn = 90;
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[view.files[0]], crSaved);
  const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
  auto back = kWebPFormat.OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, kMaxAnimationFrames);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  ASSERT_EQ(back->Width, 1);
  ASSERT_EQ(back->Height, 3);
  TBitmap frame;
  int duration = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(back->Next(frame, duration));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Rgb(frame, 0, y), shown[i][size_t(2 - y)]) << y;
  }
}

std::vector<uint8_t> FrameBytes(const TBitmap& frame) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < frame.Height(); ++y)
    bytes.insert(bytes.end(), frame.ScanLine(y), frame.ScanLine(y) + size_t(frame.Width()) * 4);
  return bytes;
}

TEST_F(AnimationRunTest, GifToAvifSequenceAndBack) {
  // GIF -> AVIF, doubled. AV1 keeps chroma at half resolution and libavif spreads it back
  // smoothly, so pixels next to a change of colour take some of their neighbour's: each pixel
  // is checked to be nearest to the colour it shows of the five the frames use. libavif 0.11
  // writes no repetition count (the sequence plays forever) and gives every frame at least one
  // tick (0 ms becomes 1 ms).
  view.files = {AnimatedGif("a.gif")};
  view.choices.FormatIndex = IndexOf(kAvifFormat);
  view.choices.OperationIndex = opDouble;
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[view.files[0]], crSaved);
  EXPECT_FALSE(firstOnly);
  EXPECT_EQ(frames, 4);
  const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
  auto back = OpenAVIFFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  ASSERT_EQ(back->Width, 6);
  ASSERT_EQ(back->Height, 2);
  const std::vector<std::vector<uint32_t>> shown = {{0xFF0000, 0xFF0000, 0xFF0000},
                                                    {0xFF0000, 0x00FF00, 0xFF0000},
                                                    {0xFF0000, 0xFF0000, 0x0000FF},
                                                    {0xFF0000, 0xFFFF00, 0x000000}};
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x000000};
  const auto nearest = [&](uint32_t rgb) {
    uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (const uint32_t c : colours) {
      int distance = 0;
      for (int shift = 0; shift < 24; shift += 8) distance += std::abs(int(rgb >> shift & 255) - int(c >> shift & 255));
      if (distance < bestDistance) best = c, bestDistance = distance;
    }
    return best;
  };
  const std::vector<int> durations = {100, 1, 20, 70};
  TBitmap frame;
  int duration = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(back->Next(frame, duration));
    EXPECT_EQ(duration, durations[i]);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(nearest(Rgb(frame, x, y)), shown[i][size_t(x / 2)]) << x << "," << y;
  }
  EXPECT_FALSE(back->Next(frame, duration));

  // An AVIF sequence (made by avifenc, lossless) -> lossless WebP and GIF: every frame and
  // duration.
  const std::vector<uint8_t> avif = test::ReadBytes(test::PictureFixture("avis_three_frames.avif"));
  std::vector<std::vector<uint8_t>> sourceFrames;
  auto source = OpenAVIFFrames(avif.data(), avif.size());
  ASSERT_TRUE(source);
  while (source->Next(frame, duration)) sourceFrames.push_back(FrameBytes(frame));
  ASSERT_EQ(sourceFrames.size(), 3u);
  for (const TPictureFormat* format : {&kWebPFormat, &kGifFormat}) {
    SCOPED_TRACE(format->Id);
    std::filesystem::copy_file(test::PictureFixture("avis_three_frames.avif"), dir.Path() / "s.avif",
                               std::filesystem::copy_options::overwrite_existing);
    view.files = {dir.File("s.avif")};
    view.choices.FormatIndex = IndexOf(*format);
    view.choices.OperationIndex = opCopy;
    view.choices.Extras.WebPLossless = true;
    RunToEnd();
    ASSERT_EQ(view.results[view.files[0]], crSaved);
    EXPECT_EQ(frames, 3);
    const std::vector<uint8_t> out = test::ReadBytes(entry.Output);
    auto again = format->OpenFrames(out.data(), out.size(), kMaxPicturePixels, kMaxAnimationFrames);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FrameCount, 3);
    EXPECT_EQ(again->Width, 17);
    std::vector<int> read;
    size_t identical = 0;
    while (again->Next(frame, duration)) {
      read.push_back(duration);
      identical += read.size() <= sourceFrames.size() && FrameBytes(frame) == sourceFrames[read.size() - 1];
    }
    EXPECT_EQ(read, (std::vector<int>{100, 40, 250}));
    // Lossless WebP holds the AVIF's frames exactly, alpha included.
    if (format == &kWebPFormat) {
      EXPECT_EQ(identical, 3u);
    }
  }
}

TEST_F(AnimationRunTest, FirstFrameWhereNoAnimationIsWritten) {
  struct Case {
    int32_t format;
    bool firstFrameExtra;
    bool apngExtra;
  };
  // PNG is a still unless APNG is asked for, and the first frame extra wins over that.
  for (const Case c : {Case{fmtPng, false, false}, Case{fmtPng, true, true}, Case{WebPIndex(), true, false}}) {
    SCOPED_TRACE(c.format);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    view.files = {AnimatedGif("a.gif")};
    view.choices.FormatIndex = c.format;
    view.choices.Extras.FirstFrame = c.firstFrameExtra;
    view.choices.Extras.ApngAnimation = c.apngExtra;
    KeepReport();
    RunToEnd();
    ASSERT_EQ(view.results[view.files[0]], crSaved);
    EXPECT_TRUE(firstOnly);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(entry.Code, rcConvertedPartly);
    EXPECT_EQ(entry.Reason, UserText(kFirstFrameOfText, {"4"}));
    const std::string out = dir.File(c.format == fmtPng ? "a.png" : "a.webp");
    const TBitmap first = Load(out);
    EXPECT_EQ(first.Width(), 3);
    const std::vector<uint8_t> bytes = test::ReadBytes(out);
    if (c.format != fmtPng) {
      EXPECT_EQ(OpenWebPFrames(bytes.data(), bytes.size()), nullptr);
    } else {
      EXPECT_EQ(OpenAPNGFrames(bytes.data(), bytes.size()), nullptr);
    }
  }
}

TEST_F(AnimationRunTest, AnimationOverATargetSizeIsWrittenWholeAndReported) {
  // No quality is searched for an animation: it keeps every frame and the report says it is over.
  view.files = {AnimatedGif("a.gif")};
  view.choices.FormatIndex = WebPIndex();
  view.choices.Extras.MaxSize = 10;
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[view.files[0]], crSaved);
  EXPECT_EQ(entry.Code, rcOverSize);
  const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
  EXPECT_EQ(entry.Reason, UserText(kAnimationOverSizeText, {std::to_string(bytes.size()), "10"}));
  auto back = OpenWebPFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FrameCount, 4);
  // A size the animation fits leaves it an ordinary conversion.
  view.choices.Extras.MaxSize = static_cast<int32_t>(bytes.size());
  view.files = {AnimatedGif("b.gif")};
  RunToEnd();
  EXPECT_EQ(entry.Code, rcConverted);
  // GIF takes no target size, animated or not.
  view.choices.FormatIndex = IndexOf(kGifFormat);
  view.choices.Extras.MaxSize = 10;
  view.files = {AnimatedGif("c.gif")};
  RunToEnd();
  EXPECT_EQ(entry.Code, rcConverted);
}

std::vector<std::vector<uint8_t>> AllFrames(const TPictureFormat& format, const std::string& path, int* plays) {
  const std::vector<uint8_t> bytes = test::ReadBytes(path);
  auto frames = format.OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels, kMaxAnimationFrames);
  std::vector<std::vector<uint8_t>> all;
  if (!frames) return all;
  *plays = frames->LoopCount;
  TBitmap frame;
  int duration = 0;
  while (frames->Next(frame, duration)) all.push_back(FrameBytes(frame));
  return all;
}

TEST_F(AnimationRunTest, GifToGifCopyIsExactAndPlaysAsOften) {
  // Frames of 256 colours each, NETSCAPE 0, copied: every pixel of every frame as it was.
  const std::string source = dir.File("full.gif");
  test::WriteBytes(source, test::FullPaletteGif());
  view.files = {source};
  view.choices.FormatIndex = IndexOf(kGifFormat);
  view.choices.Prefix = "c_";
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[source], crSaved);
  int sourcePlays = -1, outputPlays = -1;
  const auto expected = AllFrames(kGifFormat, source, &sourcePlays);
  const auto written = AllFrames(kGifFormat, entry.Output, &outputPlays);
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(written.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(written[i] == expected[i]) << "frame " << i;
  EXPECT_EQ(outputPlays, 0);
  // NETSCAPE 2 (three plays) to WebP is three plays, and back to GIF NETSCAPE 2 again.
  view.files = {AnimatedGif("a.gif")};
  view.choices.FormatIndex = WebPIndex();
  RunToEnd();
  const std::vector<uint8_t> webp = test::ReadBytes(entry.Output);
  EXPECT_EQ(OpenWebPFrames(webp.data(), webp.size())->LoopCount, 3);
  view.files = {entry.Output};
  view.choices.FormatIndex = IndexOf(kGifFormat);
  RunToEnd();
  const std::vector<uint8_t> gif = test::ReadBytes(entry.Output);
  EXPECT_EQ(OpenGIFFrames(gif.data(), gif.size())->LoopCount, 3);
  static const uint8_t kNetscape2[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 2, 0};
  EXPECT_NE(std::search(gif.begin(), gif.end(), std::begin(kNetscape2), std::end(kNetscape2)), gif.end());
}

TEST_F(AnimationRunTest, GifToApngAndBackKeepsEveryPixel) {
  // Frames of 256 colours each, with a transparent index, NETSCAPE 0: into APNG and back into
  // GIF, every pixel of every frame and the endless loop as they were.
  const std::string source = dir.File("full.gif");
  test::WriteBytes(source, test::FullPaletteGif());
  view.files = {source};
  view.choices.FormatIndex = fmtPng;
  view.choices.Extras.ApngAnimation = true;
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[source], crSaved);
  EXPECT_EQ(entry.Code, rcConverted);
  int sourcePlays = -1, apngPlays = -1, gifPlays = -1;
  const auto expected = AllFrames(kGifFormat, source, &sourcePlays);
  const auto apng = AllFrames(kPngFormat, entry.Output, &apngPlays);
  view.files = {entry.Output};
  view.choices.FormatIndex = IndexOf(kGifFormat);
  view.choices.Prefix = "back_";
  RunToEnd();
  ASSERT_EQ(view.results[view.files[0]], crSaved);
  const auto gif = AllFrames(kGifFormat, entry.Output, &gifPlays);
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(apng.size(), 3u);
  ASSERT_EQ(gif.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(apng[i] == expected[i]) << "APNG frame " << i;
    EXPECT_TRUE(gif[i] == expected[i]) << "GIF frame " << i;
  }
  EXPECT_EQ(apngPlays, 0);
  EXPECT_EQ(gifPlays, 0);
}

TEST_F(AnimationRunTest, FramesInAColourProfileAreConvertedOrKeptWithIt) {
  // An animated WebP of two saturated frames in a wide-gamut profile, with an XMP packet.
  const std::string wide = test::WideGamutProfile();
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  std::vector<TBitmap> sources(2);
  for (int i = 0; i < 2; ++i) {
    sources[size_t(i)].SetPixelFormat(pf32bit);
    sources[size_t(i)].SetSize(4, 2);
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 2; ++y) sources[size_t(i)].SetPixelBGRA(x, y, 0xFF000000u | uint32_t(0xE02010 + 0x30 * x + 0x2000 * i + 0x400000 * y));
  }
  {
    TPictureMetadata metadata;
    metadata.Icc = wide;
    metadata.Xmp = xmp;
    TSaveRequest request;
    request.Lossless = true;
    request.Metadata = &metadata;
    auto writer = kWebPFormat.NewAnimationWriter(4, 2, 0, request);
    for (const TBitmap& frame : sources) writer->Add(frame, 100);
    const std::string file = writer->Finish();
    test::WriteBytes(dir.File("wide.webp"), std::vector<uint8_t>(file.begin(), file.end()));
  }
  view.choices.FormatIndex = WebPIndex();
  view.choices.Extras.WebPLossless = true;
  view.choices.Prefix = "c_";
  KeepReport();
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    view.choices.Extras.KeepMetadata = keep;
    view.files = {dir.File("wide.webp")};
    RunToEnd();
    ASSERT_EQ(view.results[view.files[0]], crSaved);
    const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
    auto frames = OpenWebPFrames(bytes.data(), bytes.size());
    ASSERT_TRUE(frames);
    // Kept: the profile and the packet go with the frames as they were; otherwise every frame
    // is converted to sRGB, as the still would be, and written without the profile.
    EXPECT_EQ(frames->Icc, keep ? wide : "");
    TBitmap metadataHolder;
    TPictureMetadata written;
    LoadWebPFromBuffer(bytes.data(), bytes.size(), metadataHolder, &written);
    EXPECT_EQ(written.Xmp.find("xmpmeta") != std::string::npos, keep);
    TBitmap frame;
    int duration = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      ASSERT_TRUE(frames->Next(frame, duration));
      TBitmap expected;
      expected.Assign(sources[i]);
      if (!keep) {
        ASSERT_TRUE(ConvertToSrgb(expected, wide));
      }
      EXPECT_EQ(FrameBytes(frame), FrameBytes(expected)) << "frame " << i;
    }
  }
}

TEST_F(AnimationRunTest, DamagedAfterTheFirstFrameFailsAsUnreadable) {
  const std::string whole = AnimatedGif("whole.gif");
  const size_t size = test::ReadBytes(whole).size();
  view.files = {AnimatedGif("cut.gif", size - 12)};
  view.choices.FormatIndex = WebPIndex();
  RunToEnd();
  EXPECT_EQ(view.results[view.files[0]], crLoadFailed);
  EXPECT_EQ(view.CountBoxes(kLoadFailedText), 1);
  EXPECT_FALSE(Exists("cut.webp"));
  // Where only the first frame is written, it is written as before, whatever follows it.
  view.choices.FormatIndex = fmtPng;
  view.boxes.clear();
  KeepReport();
  RunToEnd();
  EXPECT_EQ(view.results[view.files[0]], crSaved);
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(Load(dir.File("cut.png")).Width(), 3);
}

}  // namespace
}  // namespace kavlo
