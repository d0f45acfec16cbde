// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/strip_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/exif_fixture.h"
#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "convert/run_fixture.h"
#include "convert/converter_thread.h"
#include "imaging/pixel_formats.h"
#include "imaging/resample.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

using test::ReadBytes;

// The whole-picture way: the picture loaded whole, changed whole and written whole.
std::vector<uint8_t> WrittenWhole(const std::string& source, const TStripWork& work, const TSaveRequest& request,
                                  const std::string& target, const TPictureFormat& format = kJpegFormat) {
  TBitmap picture, result;
  EXPECT_TRUE(LoadPictureFile(source, picture)) << source;
  if (work.Resize) {
    switch (work.Kind) {
      case skRough: ResampleRough(work.NewWidth, work.NewHeight, picture, result); break;
      case skSmooth: ResampleSmooth(work.NewWidth, work.NewHeight, picture, result); break;
      case skSuper: ResampleSuper(work.NewWidth, work.NewHeight, picture, result); break;
    }
  } else {
    result.SetPixelFormat(work.Depth);
    CopyPixels(picture, result);
  }
  if (&format == &kPngFormat) {
    TPNGImage::WritePNG(result, target, request.Metadata);
  } else {
    TJPGImage::WriteJPG(result, target, request.Quality, request.Metadata, &request);
  }
  return ReadBytes(target);
}

// The same through strips; empty when the source does not open for them or the conversion fails.
std::vector<uint8_t> WrittenInStrips(const std::string& source, const TStripWork& work,
                                     const TSaveRequest& request, const std::string& target,
                                     const TPictureFormat& format = kJpegFormat) {
  TPhotoState state;
  auto strips = OpenStripSource(source, TExtras{}, true, state);
  if (!strips) return {};
  bool endedEarly = false;
  std::string failure;
  const TStripOutcome result = ConvertInStrips(*strips, work, format, target, request, 2, endedEarly, failure);
  return result == soWritten ? ReadBytes(target) : std::vector<uint8_t>{};
}

TStripWork Resized(int w, int h, TStripKind kind) {
  TStripWork work;
  work.Resize = true;
  work.NewWidth = w;
  work.NewHeight = h;
  work.Kind = kind;
  return work;
}

// Streamed output equals the whole picture's byte for byte, in JPEG and PNG: copies, depth
// changes and resizes, band heights that do not divide the height, a one-row picture, kept
// metadata and encoder settings.
TEST(StripConversionTest, BytesOfTheWholePicture) {
  test::TempDir dir;
  struct TSource {
    const char* name;
    int w, h;
  } sources[] = {{"noise.jpg", 101, 37}, {"row.jpg", 57, 1}};
  TPictureMetadata metadata;
  metadata.Exif = test::OrientationExif(false, 1);
  metadata.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  TSaveRequest plain;
  plain.Quality = 90;
  TSaveRequest settings;
  settings.Quality = 75;
  settings.Metadata = &metadata;
  settings.JpegProgressive = true;
  settings.JpegOptimize = true;
  settings.JpegChroma = 444;
  for (const TSource& s : sources) {
    const std::string source = dir.File(s.name);
    TJPGImage::WriteJPG(test::RandomPicture(s.w, s.h, pf24bit, 24), source, 95);
    const struct {
      const char* name;
      TStripWork work;
    } cases[] = {
        {"copy", TStripWork{s.w, s.h}},
        {"16-bit", TStripWork{s.w, s.h, false, skSmooth, pf16bit}},
        {"15-bit", TStripWork{s.w, s.h, false, skSmooth, pf15bit}},
        {"half smooth", Resized(s.w / 2, std::max(1, s.h / 2), skSmooth)},
        {"quarter super", Resized(s.w / 4, std::max(1, s.h / 4), skSuper)},
        {"rough to odd sizes", Resized(33, 50, skRough)},
        {"double smooth", Resized(s.w * 2, s.h * 2, skSmooth)},
        {"wider, lower, super", Resized(s.w + 13, std::max(1, s.h / 3), skSuper)},
        {"to one row", Resized(40, 1, skSuper)},
    };
    int n = 0;
    for (const TPictureFormat* format : {&kJpegFormat, &kPngFormat}) {
      for (const auto& c : cases) {
        for (int band : {0, 1, 5}) {
          TStripWork work = c.work;
          work.BandRows = band;
          const TSaveRequest& request = ++n % 2 ? plain : settings;
          const auto whole = WrittenWhole(source, work, request, dir.File("whole"), *format);
          const auto strips = WrittenInStrips(source, work, request, dir.File("strips"), *format);
          EXPECT_FALSE(strips.empty()) << s.name << ", " << c.name << " to " << format->Id;
          EXPECT_TRUE(strips == whole) << s.name << ", " << c.name << " to " << format->Id << " in bands of " << band;
        }
      }
    }
  }
}

// What the load would change or read otherwise goes the whole way: a turn, a profile to apply,
// a file that is no JPEG by its content. A JPEG under another name is read as one.
TEST(StripConversionTest, OpensOnlyWhatTheLoadLeavesAsDecoded) {
  test::TempDir dir;
  const TBitmap picture = test::MakePattern(12, 8);
  auto jpeg = [&](const std::string& name, const TPictureMetadata& metadata) {
    TJPGImage::WriteJPG(picture, dir.File(name), 90, &metadata);
    return dir.File(name);
  };
  TPictureMetadata turned, upright, profiled;
  turned.Exif = test::OrientationExif(true, 6);
  upright.Exif = test::OrientationExif(true, 1);
  profiled.Icc = test::WideGamutProfile();
  const std::string turnedFile = jpeg("turned.jpg", turned);
  const std::string uprightFile = jpeg("upright.jpg", upright);
  const std::string profiledFile = jpeg("profiled.jpg", profiled);
  ASSERT_TRUE(SavePictureFile(dir.File("png.png"), picture));
  std::filesystem::copy_file(dir.File("png.png"), dir.File("png-named.jpg"));
  std::filesystem::copy_file(uprightFile, dir.File("jpeg-named.png"));
  TExtras plain, noTurn, keep, noConvert;
  noTurn.AutoOrient = false;
  keep.KeepMetadata = true;
  noConvert.ColourConvert = false;
  const struct {
    const char* name;
    std::string file;
    const TExtras& extras;
    bool opens;
  } cases[] = {
      {"orientation 6, turned upright", turnedFile, plain, false},
      {"orientation 6, kept as stored", turnedFile, noTurn, true},
      {"orientation 1", uprightFile, plain, true},
      {"wide profile, converted", profiledFile, plain, false},
      {"wide profile, kept beside the pixels", profiledFile, keep, true},
      {"wide profile, left unconverted", profiledFile, noConvert, true},
      {"PNG named .jpg", dir.File("png-named.jpg"), plain, false},
      {"JPEG named .png", dir.File("jpeg-named.png"), plain, true},
      {"missing", dir.File("missing.jpg"), plain, false},
  };
  for (const auto& c : cases) {
    TPhotoState state;
    state.Turned = true;  // left over from another file
    const auto strips = OpenStripSource(c.file, c.extras, true, state);
    EXPECT_EQ(strips != nullptr, c.opens) << c.name;
    EXPECT_FALSE(state.Turned) << c.name;
    if (strips) {
      EXPECT_EQ(strips->Width(), 12) << c.name;
    }
  }
  // The blocks the save keeps are read as the load reads them.
  TPhotoState state;
  ASSERT_NE(OpenStripSource(profiledFile, keep, true, state), nullptr);
  EXPECT_EQ(state.Metadata.Icc, profiled.Icc);
}

// A source read to its end cannot be read again: the second conversion fails as a read and
// leaves nothing under the name, so the caller converts the picture whole instead.
TEST(StripConversionTest, AReadFailurePlacesNothing) {
  test::TempDir dir;
  const std::string source = dir.File("a.jpg");
  TJPGImage::WriteJPG(test::RandomPicture(30, 20, pf24bit, 5), source, 90);
  TPhotoState state;
  auto strips = OpenStripSource(source, TExtras{}, true, state);
  ASSERT_NE(strips, nullptr);
  bool endedEarly = true;
  std::string failure;
  const TSaveRequest request;
  for (const TStripWork& work : {TStripWork{30, 20}, Resized(15, 10, skSmooth)}) {
    EXPECT_EQ(ConvertInStrips(*strips, TStripWork{30, 20}, kJpegFormat, dir.File("first.jpg"), request, 1,
                              endedEarly, failure),
              soWritten);
    EXPECT_FALSE(endedEarly);
    EXPECT_EQ(ConvertInStrips(*strips, work, kJpegFormat, dir.File("second.jpg"), request, 1, endedEarly, failure),
              soReadFailed);
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.jpg")));
    strips = OpenStripSource(source, TExtras{}, true, state);
  }
  // A writer that cannot write is a failed save, not a read to do again; PNG's says why.
  EXPECT_EQ(ConvertInStrips(*strips, TStripWork{30, 20}, kJpegFormat, dir.File("no/such/folder/x.jpg"), request, 1,
                            endedEarly, failure),
            soWriteFailed);
  EXPECT_EQ(ConvertInStrips(*strips, TStripWork{30, 20}, kPngFormat, dir.File("no/such/folder/x.png"), request, 1,
                            endedEarly, failure),
            soWriteFailed);
  EXPECT_EQ(failure, "Open file error");
}

// A file cut short is read to its end as the whole read does, made-up rows and all, and says so.
TEST(StripConversionTest, AFileCutShortWarnsAsTheWholeRead) {
  test::TempDir dir;
  const std::string full = dir.File("full.jpg");
  TJPGImage::WriteJPG(test::RandomPicture(64, 48, pf24bit, 9), full, 90);
  std::vector<uint8_t> bytes = ReadBytes(full);
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir.File("cut.jpg");
  test::WriteBytes(cut, bytes);
  const TSaveRequest request;
  for (const TStripWork& work : {TStripWork{64, 48}, Resized(32, 24, skSmooth), Resized(16, 12, skRough)}) {
    TPhotoState state;
    auto strips = OpenStripSource(cut, TExtras{}, true, state);
    ASSERT_NE(strips, nullptr);
    bool endedEarly = false;
    std::string failure;
    ASSERT_EQ(ConvertInStrips(*strips, work, kJpegFormat, dir.File("strips.jpg"), request, 1, endedEarly, failure),
              soWritten);
    EXPECT_TRUE(endedEarly) << work.NewWidth;
    EXPECT_TRUE(ReadBytes(dir.File("strips.jpg")) == WrittenWhole(cut, work, request, dir.File("whole.jpg")))
        << work.NewWidth;
  }
}

// Every JPEG of the third-party corpus either goes through strips to the whole picture's bytes,
// or is left to the whole read (greyscale, CMYK, files the reader refuses).
TEST(StripConversionTest, CorpusFilesGiveTheWholePicturesBytes) {
  KAVLO_REQUIRE_TESTDATA();
  test::TempDir dir;
  std::ifstream in(test::TestDataDir() / "MANIFEST.tsv");
  std::string line;
  int streamed = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() < 3 || f[2] != "jpeg") continue;
    const std::string source = (test::TestDataDir() / f[1]).string();
    TPhotoState state;
    auto strips = OpenStripSource(source, TExtras{}, true, state);
    if (!strips) continue;
    const int w = strips->Width(), h = strips->Height();
    const TStripWork work = w >= 2 && h >= 2 ? Resized(w / 2, h / 2, skSmooth) : TStripWork{w, h};
    bool endedEarly = false;
    std::string failure;
    TSaveRequest request;
    request.Quality = 90;
    const TStripOutcome outcome =
        ConvertInStrips(*strips, work, kJpegFormat, dir.File("strips.jpg"), request, 2, endedEarly, failure);
    TBitmap whole;
    if (!LoadPictureFile(source, whole)) {
      EXPECT_NE(outcome, soWritten) << f[1];
      continue;
    }
    ASSERT_EQ(outcome, soWritten) << f[1];
    EXPECT_EQ(endedEarly, !LastLoadWarning().empty()) << f[1];
    EXPECT_TRUE(ReadBytes(dir.File("strips.jpg")) == WrittenWhole(source, work, request, dir.File("whole.jpg")))
        << f[1];
    ++streamed;
  }
  EXPECT_GT(streamed, 10);
}

// The worker's own way through strips: the quality of the JPEG setting, the kept blocks made
// true for the written size, a short file's warning, and a second file right after the first.
class StripWorkerTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    quality_ = QualitySwitches().JpegQuality.load();
    QualitySwitches().JpegQuality = 85;
  }
  void TearDown() override {
    QualitySwitches().JpegQuality = quality_;
    RunFixture::TearDown();
  }

 private:
  int quality_ = 100;
};

TEST_F(StripWorkerTest, WritesTheWholePicturesFile) {
  TPictureMetadata metadata;
  metadata.Exif = test::OffsetMakerNoteExif(false, 1, 101, 37, "");
  const std::string camera = dir.File("camera.jpg");
  TJPGImage::WriteJPG(test::RandomPicture(101, 37, pf24bit, 3), camera, 95, &metadata);
  const std::string full = dir.File("full.jpg");
  TJPGImage::WriteJPG(test::RandomPicture(64, 48, pf24bit, 4), full, 95);
  std::vector<uint8_t> bytes = ReadBytes(full);
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir.File("cut.jpg");
  test::WriteBytes(cut, bytes);
  std::map<std::string, std::string> warnings;
  view.onCompleted = [&](const TZuPicConverterThread& worker) { warnings[worker.FileName] = worker.Warning; };
  view.files = {camera, cut};
  view.choices.FormatIndex = fmtJpg;
  view.choices.OperationIndex = opHalf;
  view.choices.SmoothIndex = smSmooth;
  view.choices.Prefix = "half-";
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();
  ASSERT_EQ(view.results[camera], crSaved);
  ASSERT_EQ(view.results[cut], crSaved);
  EXPECT_EQ(warnings[camera], "");
  EXPECT_EQ(warnings[cut], kEndedEarlyText);
  for (const std::string& source : {camera, cut}) {
    TBitmap picture;
    TPhotoState state;
    ASSERT_TRUE(LoadPhoto(source, picture, view.choices.Extras, state, nullptr, true));
    TBitmap half;
    ResampleSmooth(picture.Width() / 2, picture.Height() / 2, picture, half);
    const TPictureMetadata kept = KeptMetadata(state, half, false);
    TSaveRequest request;
    request.Quality = 85;
    TJPGImage::WriteJPG(half, dir.File("expected.jpg"), 85, &kept, &request);
    const std::string written = dir.File("half-" + std::filesystem::path(source).filename().string());
    EXPECT_TRUE(ReadBytes(written) == ReadBytes(dir.File("expected.jpg"))) << source;
  }
}

// Outputs decided in memory go the whole way: a target size is reached by the quality, and a
// conversion into memory (the estimate, the result preview) writes nothing and claims no name.
TEST_F(StripWorkerTest, OutputsDecidedInMemoryGoTheWholeWay) {
  const std::string source = dir.File("noise.jpg");
  TJPGImage::WriteJPG(test::RandomPicture(101, 37, pf24bit, 6), source, 95);
  view.files = {source};
  view.choices.FormatIndex = fmtJpg;
  view.choices.OperationIndex = opHalf;
  view.choices.SmoothIndex = smSmooth;
  view.choices.Prefix = "half-";
  RunToEnd();
  const std::vector<uint8_t> full = ReadBytes(dir.File("half-noise.jpg"));
  ASSERT_FALSE(full.empty());
  {
    TZuPicConverterThread worker(true, run);
    worker.FreeOnTerminate = false;
    worker.FileName = source;
    worker.ConvertInMemory();
    ASSERT_EQ(worker.Result(), crSaved) << worker.FailureReason;
    EXPECT_TRUE(std::vector<uint8_t>(worker.MemoryBytes.begin(), worker.MemoryBytes.end()) == full);
  }
  view.choices.Extras.MaxSize = static_cast<int32_t>(full.size() * 2 / 3);
  view.choices.Prefix = "sized-";
  RunToEnd();
  ASSERT_EQ(view.results[source], crSaved);
  const auto sized = ReadBytes(dir.File("sized-noise.jpg"));
  EXPECT_FALSE(sized.empty());
  EXPECT_LE(sized.size(), full.size() * 2 / 3);
}

}  // namespace
}  // namespace kavlo
