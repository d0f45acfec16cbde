// SPDX-License-Identifier: GPL-3.0-or-later
// Every part of a source arrives in the output or is named: transparency through the size rules
// and the operations, the pages of a TIFF, a motion photo's video and its XMP, an HDR gain map,
// and failures inside the frame loop told for what they are.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "convert/conversion_plan.h"
#include "convert/run_fixture.h"
#include "convert/run_report.h"
#include "convert/size_rules.h"
#include "convert/translations.h"
#include "imaging/alpha_resample.h"
#include "picture/gif_files.h"
#include "picture/picture_files.h"
#include "picture/source_parts.h"
#include "picture/tiff_files.h"
#include "picture/webp_files.h"
#include "picture/zujpg.h"

namespace kavlo {
namespace {

// The entry is found by the address of its record, and its index is its distance from the start of
// the table. The loop variable has to stay a reference, because a copy would have an address
// outside the array. A format that is not in the table gives -1, which no caller here checks for.
int32_t IndexOf(const TPictureFormat& format) {
  for (const TFormatEntry& entry : Formats())
    if (entry.Record == &format) return static_cast<int32_t>(&entry - Formats().data());
  return -1;
}

// 40x40: a white disc of radius 15, partly covered pixels at its rim, on fully transparent black.
TBitmap Logo() {
  TBitmap logo;
  logo.SetPixelFormat(pf32bit);
  logo.SetSize(40, 40);
  for (int y = 0; y < 40; ++y) {
    uint8_t* p = logo.ScanLine(y);
    for (int x = 0; x < 40; ++x, p += 4) {
      // Distances are taken from pixel centres, hence the 0.5, to the point (20, 20) where the
      // four middle pixels meet. That keeps the disc symmetric in the even-sized picture.
      const double d = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
      // Coverage falls from full to none over one pixel around radius 15. Pixel (34, 20) lies
      // 14.509 from the centre, so its alpha is 0.991 * 255, cut to 252.
      const int alpha = d <= 14.5 ? 255 : d >= 15.5 ? 0 : static_cast<int>((15.5 - d) * 255);
      // Partly covered pixels keep full white, not white scaled by alpha, and clear ones are
      // black. A resampler that averages colours without weighing them by alpha therefore turns
      // the rim grey, which the fringe checks can see.
      const uint8_t c = alpha > 0 ? 255 : 0;
      p[0] = p[1] = p[2] = c;
      p[3] = static_cast<uint8_t>(alpha);
    }
  }
  return logo;
}

// Puts a marker segment right behind the two-byte start marker of the JPEG. The length field is
// big-endian and counts its own two bytes but not the marker, so a 12-byte body is written as 00
// 0E. The body may have at most 65533 bytes, or the length no longer fits in the field.
std::vector<uint8_t> WithSegment(std::vector<uint8_t> jpeg, uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  std::vector<uint8_t> segment = {0xFF, marker, uint8_t(length >> 8), uint8_t(length & 255)};
  segment.insert(segment.end(), body.begin(), body.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// The video is described twice, by the MicroVideo attributes and by the Container directory. Both
// give its length as 4096, which has to stay equal to the number of bytes MotionPhoto() appends.
// The dc:format property has nothing to do with the video and is there to show that unrelated
// fields survive the editing.
constexpr char kMotionXmp[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
    "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
    "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"4096\" "
    "GCamera:MicroVideoPresentationTimestampUs=\"500000\" dc:format=\"image/jpeg\">"
    "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" "
    "Item:Semantic=\"Primary\"/></rdf:li><rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" "
    "Item:Semantic=\"MotionPhoto\" Item:Length=\"4096\"/></rdf:li></rdf:Seq></Container:Directory>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

class SourcePartsTest : public test::RunFixture {
 protected:
  // Has to be called before RunToEnd(), as the report is taken from the worker in the completion
  // callback. The callback stays in place for later runs of the same test.
  void KeepReport() {
    view.onCompleted = [this](const TZuPicConverterThread& worker) { entry = EntryOf(worker); };
  }
  // A 48x32 JPEG with the motion photo XMP and a 4 KB "video" after its data.
  std::string MotionPhoto(const std::string& name) {
    const std::string path = dir.File(name);
    TPictureMetadata metadata;
    metadata.Xmp = kMotionXmp;
    TSaveRequest request;
    request.Metadata = &metadata;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(SavePictureFile(path, test::MakePattern(48, 32), request));
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    // The step of 7 is odd, so the bytes pass through all 256 values before they repeat. A video
    // cut or moved by a few bytes then does not compare equal.
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    test::WriteBytes(path, bytes);
    return path;
  }
  // Holds the report of the file completed last. With several sources in one run the earlier
  // reports are overwritten, so such tests collect them in a map instead.
  TReportEntry entry;
};

// Sends the logo through size rules and the halving operation, then looks at the pixels of the
// file written. All the cases bring 40x40 down to 20x20, so one set of pixel positions serves them
// all.
TEST_F(SourcePartsTest, TransparencyThroughSizeRulesAndOperations) {
  struct Case {
    int32_t format;
    int32_t operation;
    int32_t rule;
    bool alphaKept;
  };
  const Case cases[] = {
      {fmtPng, opCopy, srFit, true},            // a size rule keeps alpha in the first formats too
      {IndexOf(kWebPFormat), opCopy, srLongEdge, true},
      {IndexOf(kWebPFormat), opHalf, srNone, true},  // the operation into an appended format
      {fmtPng, opHalf, srNone, false},          // the operation into PNG: through 24 bits, as always
      {fmtTga, opCopy, srScale, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " op " << c.operation << " rule " << c.rule);
    // The folder is emptied for each case, so an output left by the case before cannot influence
    // the name of the next one.
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    const std::string logo = dir.File("logo.png");
    ASSERT_TRUE(SavePictureFile(logo, Logo()));
    view.files = {logo};
    // Back to the defaults first, so that no operation or extra carries over from the previous
    // case.
    view.choices = {};
    view.choices.FormatIndex = c.format;
    view.choices.OperationIndex = c.operation;
    view.choices.SmoothIndex = smSmooth;
    view.choices.Extras.SizeRule = c.rule;
    // The sizes for all the rules are filled in whatever the case uses; SizeRule picks the one
    // that counts. A box of 20x20, a long edge of 20 and 50 percent all give 20x20 here.
    view.choices.Extras.FitWidth = view.choices.Extras.FitHeight = view.choices.Extras.LongEdge = 20;
    view.choices.Extras.ScalePercent = 50;
    // Lossless, so that a colour off white at the rim comes from the resampling and not from the
    // compression.
    view.choices.Extras.WebPLossless = true;
    KeepReport();
    RunToEnd();
    ASSERT_EQ(view.results[logo], crSaved);
    const TBitmap out = Load(entry.Output);
    ASSERT_EQ(out.Width(), 20);
    ASSERT_EQ(out.Height(), 20);
    // Cases that lose their alpha stop here, since the checks below step through the rows four
    // bytes at a time and need a 32-bit picture.
    if (!c.alphaKept) {
      EXPECT_FALSE(HasTransparency(out));
      continue;
    }
    ASSERT_EQ(out.PixelFormat(), pf32bit);
    int partial = 0;
    for (int y = 0; y < 20; ++y) {
      const uint8_t* p = out.ScanLine(y);
      for (int x = 0; x < 20; ++x, p += 4) {
        // The colour of a fully clear pixel is never seen, so it is not judged. The pointer moves
        // in the loop header, so skipping a pixel still advances it.
        if (p[3] == 0) continue;
        partial += p[3] < 255;
        // No dark fringe: wherever the picture shows, it shows white.
        EXPECT_GE(p[0], 250) << x << "," << y << " alpha " << int(p[3]);
      }
    }
    EXPECT_EQ(out.ScanLine(0)[3], 0);
    EXPECT_EQ(out.ScanLine(19)[19 * 4 + 3], 0);
    EXPECT_EQ(out.ScanLine(10)[10 * 4 + 3], 255);
    // Without a partly covered pixel the fringe check would have looked at solid white alone, and
    // an alpha rounded to 0 or 255 would pass unnoticed.
    EXPECT_GT(partial, 0);
  }
}

// Looks at the corner, fully transparent in the logo, to see which colour ends up under it, and at
// the centre, which is opaque and must not take on the background.
TEST_F(SourcePartsTest, BackgroundWhereTheOutputHoldsNoAlpha) {
  struct Case {
    int32_t format;
    int32_t operation;
    std::string background;
    uint32_t corner;  // 0xRRGGBB at (0, 0); the disc's centre stays white
  };
  const Case cases[] = {
      {fmtJpg, opCopy, "#00FF00", 0x00FF00},
      {fmtJpg, opCopy, "", 0x000000},           // without it: the stored colour, as before
      {fmtPng, opTo24Bit, "#0000ff", 0x0000FF},  // the 24bit operation drops the alpha
      {fmtBmp, opHalf, "#ff0000", 0xFF0000},
      {fmtPng, opCopy, "#ff0000", 0x000000},     // PNG holds the alpha: nothing laid on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " op " << c.operation << " " << c.background);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    const std::string logo = dir.File("logo.png");
    ASSERT_TRUE(SavePictureFile(logo, Logo()));
    view.files = {logo};
    view.choices = {};
    view.choices.FormatIndex = c.format;
    view.choices.OperationIndex = c.operation;
    view.choices.Extras.Background = c.background;
    KeepReport();
    RunToEnd();
    ASSERT_EQ(view.results[logo], crSaved);
    const TBitmap out = Load(entry.Output);
    const uint8_t* p = out.ScanLine(0);
    // Rows store blue, green, red, so the third byte becomes the top of the 0xRRGGBB value. This
    // holds for 24-bit and 32-bit rows alike, because alpha comes last.
    const uint32_t corner = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    // JPEG's colours come back near the ones written.
    const int tolerance = c.format == fmtJpg ? 12 : 0;
    // Compares blue, green and red in turn. For 0x00FF00 the three steps see 0, 255 and 0, so the
    // tolerance applies to each channel and not to the combined number.
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(int(corner >> shift & 255), int(c.corner >> shift & 255), tolerance) << std::hex << corner;
    // The output may be 24-bit or 32-bit depending on the case, and the offset of the centre pixel
    // depends on it. At (0, 0) the difference does not matter.
    const int bytes = out.PixelFormat() == pf32bit ? 4 : 3;
    const uint8_t* centre = out.ScanLine(out.Height() / 2) + (out.Width() / 2) * bytes;
    EXPECT_GE(centre[0], 240);
  }
}

TEST_F(SourcePartsTest, TransparentAnimationKeepsAlphaInEveryFrame) {
  // Index 0 transparent in both frames; a WebP long side of 2 halves the 4x2 canvas.
  const std::vector<uint8_t> gif = test::MakeGif(4, 2, {0x000000, 0xFF0000},
                                                 {{0, 0, 4, 2, 2, 10, 0, {}, {0, 1, 1, 0, 0, 1, 1, 0}},
                                                  {0, 0, 4, 2, 2, 10, 0, {}, {0, 0, 1, 1, 0, 0, 1, 1}}},
                                                 0);
  const std::string path = dir.File("t.gif");
  test::WriteBytes(path, gif);
  view.files = {path};
  view.choices.FormatIndex = IndexOf(kWebPFormat);
  view.choices.SmoothIndex = smSmooth;
  view.choices.Extras.WebPLossless = true;
  view.choices.Extras.SizeRule = srLongEdge;
  view.choices.Extras.LongEdge = 2;
  KeepReport();
  RunToEnd();
  ASSERT_EQ(view.results[path], crSaved);
  EXPECT_EQ(entry.Code, rcConverted);
  const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
  auto back = OpenWebPFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  // The loop below reads two frames one after the other, so a wrong count ends the test here.
  ASSERT_EQ(back->FrameCount, 2);
  TBitmap frame;
  int duration = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(back->Next(frame, duration));
    ASSERT_EQ(frame.Width(), 2);
    // The first frame's output pixels each cover transparent and red pixels: partly covered, and
    // red, not darkened by the transparent black; the second's are one clear, one red.
    for (int x = 0; x < 2; ++x) {
      const uint8_t* p = frame.ScanLine(0) + x * 4;
      if (i == 0) {
        // Half of the source pixels under this output pixel are red, which makes about 128. The
        // open range from 64 to 192 leaves room for the weights of the smoothing.
        EXPECT_GT(p[3], 64) << x;
        EXPECT_LT(p[3], 192) << x;
      } else {
        EXPECT_EQ(p[3], x == 0 ? 0 : 255) << x;
      }
      if (p[3] == 0) continue;
      EXPECT_GE(p[2], 250) << x;
      EXPECT_EQ(p[1], 0) << x;
    }
  }
}

// Builds a WebP animation that grows when converted again, then runs it with OnlyIfSmaller, with
// and without its metadata. The steps depend on each other: the output of the first run is the
// source of the later ones.
TEST_F(SourcePartsTest, OnlyIfSmallerComparesAnimations) {
  // Noise written at quality 10, then converted again at 100: larger than its source.
  std::vector<uint32_t> colours;
  // A fixed seed gives the same noise in every run, so the sizes compared further down do not vary
  // by chance.
  uint32_t seed = 7;
  // The low bits of such a generator repeat after short periods, so the lowest eight are shifted
  // out before use.
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 256; ++i) colours.push_back(next() & 0xFFFFFF);
  std::vector<uint8_t> first(1024), second(1024);
  for (size_t i = 0; i < 1024; ++i) {
    first[i] = static_cast<uint8_t>(next());
    second[i] = static_cast<uint8_t>(next());
  }
  const std::string gifPath = dir.File("noise.gif");
  test::WriteBytes(gifPath, test::MakeGif(32, 32, colours,
                                          {{0, 0, 32, 32, 1, 10, -1, {}, first}, {0, 0, 32, 32, 1, 10, -1, {}, second}},
                                          0));
  // The quality settings are shared by the whole process. The values are read when this object is
  // made, so it has to stand before the first change, and its destructor puts them back even when
  // an ASSERT leaves the test early.
  struct TRestore {
    int jpeg = QualitySwitches().JpegQuality, other = QualitySwitches().Quality;
    ~TRestore() {
      QualitySwitches().JpegQuality = jpeg;
      QualitySwitches().Quality = other;
    }
  } restore;
  QualitySwitches().JpegQuality = QualitySwitches().Quality = 10;
  view.files = {gifPath};
  view.choices.FormatIndex = IndexOf(kWebPFormat);
  KeepReport();
  RunToEnd();
  const std::string source = dir.File("noise.webp");
  ASSERT_EQ(entry.Output, source);
  const std::vector<uint8_t> sourceBytes = test::ReadBytes(source);
  QualitySwitches().JpegQuality = QualitySwitches().Quality = 100;
  view.files = {source};
  // The name noise.webp is taken by the source itself; the prefix gives the new file a name of its
  // own and leaves the source as it is.
  view.choices.Prefix = "big";
  RunToEnd();
  // Checks the premise of the cases below: if the second encode were not larger, OnlyIfSmaller
  // would have nothing to decide.
  ASSERT_GT(test::ReadBytes(entry.Output).size(), sourceBytes.size()) << "the animation at 100 is no larger here";
  EXPECT_EQ(entry.Code, rcConverted);
  struct Case {
    bool keepMetadata;
    bool copied;
  };
  // With metadata kept, the output is the source byte for byte and counts as converted. With
  // metadata dropped, the larger conversion stays and the report carries a warning that says so.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.keepMetadata);
    view.choices.Prefix = c.keepMetadata ? "kept" : "plain";
    view.choices.Extras.OnlyIfSmaller = true;
    view.choices.Extras.KeepMetadata = c.keepMetadata;
    RunToEnd();
    const std::vector<uint8_t> out = test::ReadBytes(entry.Output);
    EXPECT_EQ(out == sourceBytes, c.copied);
    EXPECT_EQ(entry.Code, c.copied ? rcConverted : rcConvertedWithWarnings);
    EXPECT_EQ(entry.Reason, c.copied ? "" : kKeptLargerText);
  }
}

TEST_F(SourcePartsTest, PagesAfterTheFirstAreNamed) {
  // Three TIFF pages of different sizes, joined by tiffcp (libtiff's own tool).
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(dir.File("p" + std::to_string(i) + ".tif"));
    // The pages are 8, 9 and 10 pixels wide, so the width of an output tells which page it came
    // from.
    ASSERT_TRUE(SavePictureFile(pages.back(), test::MakePattern(8 + i, 6)));
  }
  const std::string three = dir.File("three.tif");
  test::CommandOutput("tiffcp " + test::Quote(pages[0]) + " " + test::Quote(pages[1]) + " " + test::Quote(pages[2]) +
                      " " + test::Quote(three));
  ASSERT_TRUE(std::filesystem::exists(three)) << "tiffcp missing";
  const std::vector<uint8_t> bytes = test::ReadBytes(three);
  EXPECT_EQ(SurveySourceParts(bytes.data(), bytes.size()).Pages, 3);
  // The single page runs beside the three-page file as a control: it must come out with no reason
  // given.
  view.files = {three, pages[1]};
  view.choices.FormatIndex = fmtPng;
  // Keyed by source name, as two files complete in this run and both reports are needed.
  std::map<std::string, TReportEntry> entries;
  view.onCompleted = [&](const TZuPicConverterThread& worker) { entries[worker.FileName] = EntryOf(worker); };
  RunToEnd();
  EXPECT_EQ(entries[three].Code, rcConvertedPartly);
  EXPECT_EQ(entries[three].Reason, UserText(kPageOneOfText, {"3"}));
  EXPECT_EQ(Load(entries[three].Output).Width(), 8);
  EXPECT_EQ(entries[pages[1]].Code, rcConverted);  // one page: nothing left out
  EXPECT_EQ(entries[pages[1]].Reason, "");
}

// Converts a motion photo with the metadata kept or dropped and checks that the video and the XMP
// fields describing it stay or go together. Fields left without their video would point at bytes
// that are not there.
TEST_F(SourcePartsTest, MotionPhotoVideoKeptOrNamedWithItsXmp) {
  struct Case {
    int32_t format;
    bool keepMetadata;
    bool losslessTurn;
    int32_t rule;
    bool videoKept;
  };
  const Case cases[] = {
      {fmtJpg, true, false, srNone, true},   // re-encoded, metadata kept: the video goes along
      {fmtJpg, true, false, srScale, true},  // ... at another size too
      {fmtJpg, true, true, srNone, true},    // the lossless turn
      {fmtJpg, false, false, srNone, false},
      {fmtJpg, false, true, srNone, false},
      {fmtPng, true, false, srNone, false},  // no video in a PNG: its XMP fields go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " keep " << c.keepMetadata << " turn " << c.losslessTurn << " rule "
                                      << c.rule);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    const std::string source = MotionPhoto("PXL_1.MP.jpg");
    const std::vector<uint8_t> sourceBytes = test::ReadBytes(source);
    // The last 4096 bytes of the source are the video MotionPhoto() appended, kept here to compare
    // with the end of the output.
    const std::vector<uint8_t> video(sourceBytes.end() - 4096, sourceBytes.end());
    ASSERT_EQ(SurveySourceParts(sourceBytes.data(), sourceBytes.size()).VideoBytes, 4096u);
    view.files = {source};
    view.choices = {};
    view.choices.FormatIndex = c.format;
    view.choices.OperationIndex = c.losslessTurn ? opRotate : opCopy;
    view.choices.Prefix = "n";
    view.choices.Extras.KeepMetadata = c.keepMetadata;
    view.choices.Extras.JpegLosslessTurn = c.losslessTurn;
    view.choices.Extras.SizeRule = c.rule;
    KeepReport();
    RunToEnd();
    ASSERT_EQ(view.results[source], crSaved);
    const std::vector<uint8_t> out = test::ReadBytes(entry.Output);
    // The size is tested first, because stepping back 4096 bytes from the end of a shorter file
    // would leave the buffer.
    const bool endsWithVideo = out.size() > 4096 && std::equal(video.begin(), video.end(), out.end() - 4096);
    EXPECT_EQ(endsWithVideo, c.videoKept);
    EXPECT_EQ(entry.Code, c.videoKept ? rcConverted : rcConvertedPartly);
    EXPECT_EQ(entry.Reason, c.videoKept ? "" : UserText(kWithoutMotionVideoText));
    // Read back by exiftool: the fields are there exactly when the video is.
    const std::string tags = test::CommandOutput("exiftool -s -s -s -XMP-GCamera:MicroVideoOffset " +
                                                 test::Quote(entry.Output));
    // With -s given three times exiftool prints the bare value, so looking for the number is
    // enough. When the metadata is dropped the tag has to be missing as well.
    EXPECT_EQ(tags.find("4096") != std::string::npos, c.videoKept && c.keepMetadata) << tags;
    if (c.keepMetadata) {
      TBitmap picture;
      TPictureMetadata metadata;
      ASSERT_TRUE(LoadPictureFile(entry.Output, picture, &metadata));
      EXPECT_EQ(metadata.Xmp.find("Container:Directory") != std::string::npos, c.videoKept);
      EXPECT_EQ(metadata.Xmp.find("MicroVideo") != std::string::npos, c.videoKept);
      EXPECT_NE(metadata.Xmp.find("dc:format"), std::string::npos);  // the rest stays
    }
    if (c.losslessTurn && c.videoKept) {
      // The turn moved blocks: the picture is 32x48 now and still a JPEG a reader takes whole.
      EXPECT_EQ(Load(entry.Output).Width(), 32);
    }
  }
}

TEST_F(SourcePartsTest, GainMapsAreNamed) {
  const std::string plain = dir.File("plain.jpg");
  TPictureMetadata metadata;
  metadata.Xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/>"
      "</rdf:RDF></x:xmpmeta>";
  TSaveRequest request;
  request.Metadata = &metadata;
  // This file has the gain map's XMP but no second picture. It serves as the counterexample below
  // and as both halves of the HDR file.
  ASSERT_TRUE(SavePictureFile(plain, test::MakePattern(16, 8), request));
  // An Ultra HDR-shaped file: the MPF segment that points at a second picture, then that picture.
  std::vector<uint8_t> hdr = WithSegment(test::ReadBytes(plain), 0xE2, std::string("MPF\0MM\0*\0\0\0\x08", 12));
  const std::vector<uint8_t> second = test::ReadBytes(plain);
  hdr.insert(hdr.end(), second.begin(), second.end());
  const std::string ultra = dir.File("ultra.jpg");
  test::WriteBytes(ultra, hdr);
  EXPECT_TRUE(SurveySourceParts(hdr.data(), hdr.size()).GainMap);
  const std::vector<uint8_t> plainBytes = test::ReadBytes(plain);
  EXPECT_FALSE(SurveySourceParts(plainBytes.data(), plainBytes.size()).GainMap);  // hdrgm XMP alone: no map
  // An iPhone JPEG: the second picture's own XMP names Apple's gain map.
  const std::string apple = dir.File("apple.jpg");
  TPictureMetadata auxiliary;
  auxiliary.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                  "apdi:AuxiliaryImageType=\"urn:com:apple:photo:2020:aux:hdrgainmap\"/></rdf:RDF></x:xmpmeta>";
  TSaveRequest auxiliaryRequest;
  auxiliaryRequest.Metadata = &auxiliary;
  ASSERT_TRUE(SavePictureFile(apple, test::MakePattern(8, 4), auxiliaryRequest));
  // Read into memory before the next save, which writes the main picture over the same file name.
  const std::vector<uint8_t> map = test::ReadBytes(apple);
  ASSERT_TRUE(SavePictureFile(apple, test::MakePattern(16, 8)));
  // The length 12 is passed because the text contains zero bytes; without it the string would end
  // after "MPF".
  std::vector<uint8_t> iphone = WithSegment(test::ReadBytes(apple), 0xE2, std::string("MPF\0MM\0*\0\0\0\x08", 12));
  EXPECT_FALSE(SurveySourceParts(iphone.data(), iphone.size()).GainMap);  // MPF alone: another picture
  iphone.insert(iphone.end(), map.begin(), map.end());
  // The same bytes answered no before the second picture was appended, so it is that picture's own
  // XMP that makes the difference.
  EXPECT_TRUE(SurveySourceParts(iphone.data(), iphone.size()).GainMap);

  view.files = {ultra};
  view.choices.FormatIndex = fmtJpg;
  // Metadata is kept on purpose: the check for hdrgm:Version at the end would mean nothing if the
  // XMP had been switched off altogether.
  view.choices.Extras.KeepMetadata = true;
  KeepReport();
  RunToEnd();
  EXPECT_EQ(entry.Code, rcConvertedPartly);
  EXPECT_EQ(entry.Reason, UserText(kWithoutGainMapText));
  TBitmap picture;
  TPictureMetadata back;
  ASSERT_TRUE(LoadPictureFile(entry.Output, picture, &back));
  EXPECT_EQ(back.Xmp.find("hdrgm:Version"), std::string::npos) << back.Xmp;
}

TEST_F(SourcePartsTest, FailuresInTheFrameLoopSayWhatFailed) {
  // WebP holds at most 16,383 pixels a side: an animated GIF 20,000 wide cannot go there.
  std::vector<uint8_t> indices(20000, 1);
  const std::vector<uint8_t> gif =
      test::MakeGif(20000, 1, {0x000000, 0xFF0000}, {{0, 0, 20000, 1, 1, 10, -1, {}, indices},
                                                     {0, 0, 20000, 1, 1, 10, -1, {}, indices}}, 0);
  const std::string wide = dir.File("wide.gif");
  test::WriteBytes(wide, gif);
  view.files = {wide};
  view.choices.FormatIndex = IndexOf(kWebPFormat);
  KeepReport();
  RunToEnd();
  EXPECT_EQ(view.results[wide], crSaveFailed);
  EXPECT_EQ(entry.Code, rcFailedSave);
  EXPECT_NE(entry.Reason.find("WebP"), std::string::npos) << entry.Reason;
  // A picture too large for the format must not be reported as a lack of memory.
  EXPECT_EQ(view.CountBoxes(kOutOfMemoryText), 0);
  // A still as wide: the writer's reason, not the advice on JPEG quality.
  const std::string still = dir.File("wide.bmp");
  test::SaveBmp(still, test::MakePattern(20000, 1));
  view.files = {still};
  RunToEnd();
  EXPECT_EQ(entry.Code, rcFailedSave);
  EXPECT_EQ(entry.Reason, UserText(kCannotSaveText) + ": WebP: picture too large for the format");
  // The view is carried over from the GIF run, so the two boxes stand for the two failed files
  // together.
  EXPECT_EQ(view.CountBoxes(kCannotSaveText), 2);
  EXPECT_EQ(view.CountBoxes(kSaveFailedText), 0);
}

// Works on survey numbers alone and opens no files; the paths passed in need not exist. Frames and
// pages are set at once so that one plan shows both reasons.
TEST(ConversionPlanTest, PartsAndFates) {
  TSourceSurvey survey;
  survey.Width = 10;
  survey.Height = 5;
  survey.Frames = 48;
  survey.Parts.Pages = 3;
  TExtras extras;
  TConversionPlan plan = PlanConversion(survey, opCopy, fmtPng, extras, "/x/a.png");
  // An ASSERT, because the next line follows the pointer and a part missing from the plan comes
  // back as null.
  ASSERT_NE(plan.Part(pkFrames), nullptr);
  EXPECT_EQ(plan.Part(pkFrames)->Fate, fdLeftOut);
  // Reasons are joined with "; ", the frames before the pages.
  EXPECT_EQ(plan.LeftOutText(), UserText(kFirstFrameOfText, {"48"}) + "; " + UserText(kPageOneOfText, {"3"}));
  ASSERT_EQ(plan.Outputs.size(), 1u);
  EXPECT_FALSE(plan.Outputs[0].Animated);
  plan = PlanConversion(survey, opCopy, IndexOf(kGifFormat), extras, "/x/a.gif");
  EXPECT_EQ(plan.Part(pkFrames)->Fate, fdConverted);
  EXPECT_TRUE(plan.Outputs[0].Animated);
  EXPECT_TRUE(plan.KeepAlpha == false);  // a copy: no step to keep it through
  // With a size rule there is a step that could lose the alpha. KeepAlpha then depends on the
  // target: true for GIF, false for JPEG, which holds none.
  extras.SizeRule = srScale;
  EXPECT_TRUE(PlanConversion(survey, opCopy, IndexOf(kGifFormat), extras, "").KeepAlpha);
  EXPECT_FALSE(PlanConversion(survey, opCopy, fmtJpg, extras, "").KeepAlpha);
}

TEST(XmpEditTest, MotionPhotoPropertiesGoAndTheRestStays) {
  const std::string xmp = XmpWithoutMotionPhoto(kMotionXmp);
  EXPECT_EQ(xmp.find("MicroVideo"), std::string::npos) << xmp;
  EXPECT_EQ(xmp.find("Container:Directory"), std::string::npos) << xmp;
  // The closing bracket belongs to the search: dc:format is the last attribute of its tag, and the
  // tag must still end correctly after the attributes before it are gone.
  EXPECT_NE(xmp.find("dc:format=\"image/jpeg\">"), std::string::npos) << xmp;
  // The directory stood right before these closing tags, so this shows that the removal stops
  // where the directory ends.
  EXPECT_NE(xmp.find("</rdf:Description></rdf:RDF></x:xmpmeta>"), std::string::npos) << xmp;
  // The element form of the fields.
  EXPECT_EQ(XmpWithoutMotionPhoto("<a><GCamera:MicroVideo>1</GCamera:MicroVideo><b/></a>"), "<a><b/></a>");
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// Collects the reports by source name and supplies a file with several pages. ThreePages() cannot
// use ASSERT itself, as it returns a string, so each test first checks that the joined file
// exists.
class PagesTest : public test::RunFixture {
 protected:
  // Three TIFF pages 8, 9 and 10 pixels wide, joined by tiffcp (libtiff's own tool).
  std::string ThreePages() {
    std::vector<std::string> pages;
    for (int i = 0; i < 3; ++i) {
      pages.push_back(dir.File("p" + std::to_string(i) + ".tif"));
      EXPECT_TRUE(SavePictureFile(pages.back(), test::MakePattern(8 + i, 6)));
    }
    const std::string three = dir.File("three.tif");
    test::CommandOutput("tiffcp " + test::Quote(pages[0]) + " " + test::Quote(pages[1]) + " " +
                        test::Quote(pages[2]) + " " + test::Quote(three));
    // The single pages are removed once they are joined, so the folder holds nothing but three.tif
    // when the conversion starts.
    for (const std::string& page : pages) std::filesystem::remove(page);
    return three;
  }
  std::map<std::string, TReportEntry> entries;
  void KeepReports() {
    view.onCompleted = [this](const TZuPicConverterThread& worker) { entries[worker.FileName] = EntryOf(worker); };
  }
};

TEST_F(PagesTest, TiffIntoTiffKeepsEveryPage) {
  const std::string three = ThreePages();
  ASSERT_TRUE(std::filesystem::exists(three)) << "tiffcp missing";
  view.files = {three};
  view.choices.FormatIndex = IndexOf(kTiffFormat);
  view.choices.OperationIndex = opDouble;
  KeepReports();
  RunToEnd();
  const TReportEntry& entry = entries[three];
  ASSERT_EQ(entry.Code, rcConverted) << entry.Reason;
  // Read back by libtiff's tiffinfo: three pages, each doubled.
  const std::string info = test::CommandOutput("tiffinfo " + test::Quote(entry.Output) + " 2>/dev/null");
  for (const char* size : {"Image Width: 16 Image Length: 12", "Image Width: 18 Image Length: 12",
                           "Image Width: 20 Image Length: 12"})
    EXPECT_NE(info.find(size), std::string::npos) << size << "\n" << info;
  const std::vector<uint8_t> bytes = test::ReadBytes(entry.Output);
  EXPECT_EQ(SurveySourceParts(bytes.data(), bytes.size()).Pages, 3);
  TBitmap page;
  // Pages count from zero, so 2 is the third page, 10 pixels wide before the doubling.
  LoadTIFFPage(bytes.data(), bytes.size(), 2, page);
  TBitmap expected = test::MakePattern(10, 6);
  EXPECT_EQ(page.Width(), 20);
  // Pixel (19, 11) of the 20x12 page comes from pixel (9, 5) of the 10x6 one. With three bytes a
  // pixel the offsets are 57 and 27, and the first byte, blue, is compared.
  EXPECT_EQ(page.ScanLine(11)[19 * 3], expected.ScanLine(5)[9 * 3]);  // the last pixel, doubled
}

TEST_F(PagesTest, EveryPageAsAFileOfItsOwnAsTheDryRunSaysIt) {
  const std::string three = ThreePages();
  ASSERT_TRUE(std::filesystem::exists(three)) << "tiffcp missing";
  // A file of the first page's name is there already: the prefix rule moves that page on.
  test::WriteBytes(dir.File("three-1.png"), {1, 2, 3});
  view.files = {three};
  view.choices.FormatIndex = fmtPng;
  view.choices.Prefix = "n";
  view.choices.Extras.AllPages = true;
  // The prediction has to be made before the run: names depend on what is already in the folder,
  // and the run itself adds files to it.
  const TRunReport predicted = PlanRun(view.files, view.choices);
  KeepReports();
  RunToEnd();
  const TReportEntry& entry = entries[three];
  EXPECT_EQ(entry.Code, rcConverted);
  EXPECT_EQ(entry.Output, dir.File("nthree-1.png"));
  // The entry's Output names the file of the first page, and the others follow in the reason,
  // without their folder.
  EXPECT_EQ(entry.Reason, UserText(kPageFilesText, {"3"}) + ": three-2.png, three-3.png");
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    // Page i is 7 + i pixels wide, so 8, 9 and 10. The prefix is expected on the first file alone,
    // whose plain name was taken.
    EXPECT_EQ(Load(dir.File(std::string(i == 1 ? "nthree-" : "three-") + std::to_string(i) + ".png")).Width(), 7 + i);
  }
  // Three files are written but they come from one source, so the dry run holds a single entry,
  // and it has to match the real one in output, reason and code.
  ASSERT_EQ(predicted.Entries().size(), 1u);
  EXPECT_EQ(predicted.Entries()[0].Output, entry.Output);
  EXPECT_EQ(predicted.Entries()[0].Reason, entry.Reason);
  EXPECT_EQ(predicted.Entries()[0].Code, entry.Code);
}

}  // namespace
}  // namespace kavlo
