// SPDX-License-Identifier: GPL-3.0-or-later
// Target file sizes, outputs kept only when smaller, and conversions into memory, through the
// worker: what it writes, what it reports, and that memory holds the bytes a run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "convert/run_fixture.h"
#include "convert/run_report.h"
#include "convert/translations.h"
#include "convert/size_target.h"
#include "picture/jxl_files.h"
#include "picture/metadata_blocks.h"
#include "picture/zujpg.h"

namespace kavlo {
namespace {

std::string Bytes(const std::string& path) {
  const auto b = test::ReadBytes(path);
  return {b.begin(), b.end()};
}

// A photo-like picture: gradients with fine noise, which costs bytes at high qualities.
TBitmap NoisyPhoto(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(width, height);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = (seed >> 16) & 0x1F;
      b.SetPixelBGRA(x, y, 0xFF000000u | ((x * 255 / width + noise) & 0xFF) << 16 |
                               ((y * 255 / height + noise) & 0xFF) << 8 | (((x + y) * 2 + noise) & 0xFF));
    }
  return b;
}

int32_t FormatIndexOf(const char* id) {
  const auto index = FindFormat(id);
  EXPECT_TRUE(index.has_value()) << id;
  return index.value_or(0);
}

class MaxSizeTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    QualitySwitches().JpegQuality = 100;
    QualitySwitches().Quality = 100;
    view.choices.Prefix = "";
    view.onCompleted = [this](const TZuPicConverterThread& worker) {
      entry = EntryOf(worker);
      chosen = worker.ChosenQuality;
      overSize = worker.OverSize;
    };
  }
  void TearDown() override {
    RunFixture::TearDown();
    QualitySwitches().JpegQuality = 100;
    QualitySwitches().Quality = 100;
  }
  // Converts source into the format and returns the output's bytes.
  std::string Convert(const std::string& source, const char* format) {
    view.files = {source};
    view.choices.FormatIndex = FormatIndexOf(format);
    const std::string output = dir.File(std::filesystem::path(source).stem().string() + FormatEntry(view.choices.FormatIndex)->Extension);
    std::filesystem::remove(output);
    RunToEnd();
    EXPECT_TRUE(std::filesystem::exists(output)) << output;
    return std::filesystem::exists(output) ? Bytes(output) : std::string();
  }
  TReportEntry entry;
  int chosen = -2;
  bool overSize = false;
};

// Each lossy format keeps under a third of its full-quality size, at a quality below the top,
// and the file reads back as the whole picture; the report says plainly "converted".
TEST_F(MaxSizeTest, EachFormatFitsUnderTheSize) {
  test::SaveBmp(dir.File("photo.bmp"), NoisyPhoto(160, 120));
  for (const char* format : {"jpg", "webp", "avif", "jxl"}) {
    SCOPED_TRACE(format);
    view.choices.Extras.MaxSize = 0;
    const size_t full = Convert(dir.File("photo.bmp"), format).size();
    ASSERT_GT(full, 3000u);
    EXPECT_EQ(chosen, -1) << "no search without a size";
    view.choices.Extras.MaxSize = static_cast<int32_t>(full / 3);
    const std::string fitted = Convert(dir.File("photo.bmp"), format);
    EXPECT_LE(fitted.size(), full / 3);
    EXPECT_GE(chosen, kLowestSearchQuality);
    EXPECT_LT(chosen, 100);
    EXPECT_FALSE(overSize);
    EXPECT_EQ(entry.Code, rcConverted);
    TBitmap back;
    ASSERT_TRUE(LoadPictureFile(entry.Output, back));
    EXPECT_EQ(back.Width(), 160);
    EXPECT_EQ(back.Height(), 120);
  }
}

// A file already under the size is written at the quality in force, as without the size but
// with optimised Huffman tables, which every JPEG under a target size gets.
TEST_F(MaxSizeTest, AFileThatFitsKeepsTheQualityInForce) {
  test::SaveBmp(dir.File("photo.bmp"), NoisyPhoto(64, 48));
  QualitySwitches().JpegQuality = 80;
  const std::string plain = Convert(dir.File("photo.bmp"), "jpg");
  view.choices.Extras.JpegOptimize = true;
  const std::string optimised = Convert(dir.File("photo.bmp"), "jpg");
  view.choices.Extras.JpegOptimize = false;
  view.choices.Extras.MaxSize = 2000000;
  const std::string sized = Convert(dir.File("photo.bmp"), "jpg");
  EXPECT_EQ(chosen, 80);
  EXPECT_TRUE(sized == optimised);
  EXPECT_LT(sized.size(), plain.size());
}

// Too small a size: the lowest quality is written all the same and reported as over the size.
TEST_F(MaxSizeTest, OverTheSizeIsWrittenAndReported) {
  test::SaveBmp(dir.File("photo.bmp"), NoisyPhoto(160, 120));
  view.choices.Extras.MaxSize = 300;
  const std::string written = Convert(dir.File("photo.bmp"), "jpg");
  EXPECT_GT(written.size(), 300u);
  EXPECT_TRUE(overSize);
  EXPECT_EQ(chosen, kLowestSearchQuality);
  EXPECT_EQ(entry.Outcome, ocConverted);
  EXPECT_EQ(entry.Code, rcOverSize);
  EXPECT_STREQ(ReportCodeName(entry.Code), "over-size");
  EXPECT_NE(entry.Reason.find(std::to_string(written.size())), std::string::npos) << entry.Reason;
  EXPECT_NE(entry.Reason.find("300"), std::string::npos) << entry.Reason;
}

// A JPEG going into JPEG XL: its lossless recompression when that fits (exactly those bytes, no
// quality searched); encoded from pixels only when it does not, so that the quality can reach
// the size.
TEST_F(MaxSizeTest, JpegIntoJxlIsRecompressedWhenItFitsAndEncodedOtherwise) {
  TJPGImage::WriteJPG(NoisyPhoto(160, 120), dir.File("photo.jpg"), 95);
  const std::string recompression = Convert(dir.File("photo.jpg"), "jxl");
  const size_t recompressed = recompression.size();
  for (const size_t room : {size_t{0}, size_t{5000}}) {
    view.choices.Extras.MaxSize = static_cast<int32_t>(recompressed + room);
    EXPECT_TRUE(Convert(dir.File("photo.jpg"), "jxl") == recompression) << room;
    EXPECT_EQ(chosen, -1);
    EXPECT_FALSE(overSize);
    EXPECT_EQ(entry.Code, rcConverted);
  }
  view.choices.Extras.MaxSize = static_cast<int32_t>(recompressed / 3);
  EXPECT_LE(Convert(dir.File("photo.jpg"), "jxl").size(), recompressed / 3);
  EXPECT_GE(chosen, kLowestSearchQuality);
}

class OnlyIfSmallerTest : public MaxSizeTest {};

// JPEG to JPEG at quality 100 grows a quality-50 photo: the source's bytes are written instead,
// whole with kept metadata, without their metadata segments otherwise. A turned picture cannot
// be the source's bytes: the larger output stays and the report says why.
TEST_F(OnlyIfSmallerTest, LargerOutputsBecomeTheSource) {
  TPictureMetadata metadata;
  metadata.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  TJPGImage::WriteJPG(NoisyPhoto(96, 64), dir.File("photo.jpg"), 50, &metadata);
  const std::string source = Bytes(dir.File("photo.jpg"));
  view.choices.Prefix = "n";
  view.choices.Extras.OnlyIfSmaller = true;

  std::filesystem::remove(dir.File("nphoto.jpg"));
  view.files = {dir.File("photo.jpg")};
  view.choices.FormatIndex = fmtJpg;
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();
  EXPECT_TRUE(Bytes(dir.File("nphoto.jpg")) == source);
  EXPECT_EQ(entry.Code, rcConverted);

  std::filesystem::remove(dir.File("nphoto.jpg"));
  view.choices.Extras.KeepMetadata = false;
  RunToEnd();
  const std::string stripped = JPEGWithoutMetadata(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  EXPECT_LT(stripped.size(), source.size());
  EXPECT_TRUE(Bytes(dir.File("nphoto.jpg")) == stripped);

  std::filesystem::remove(dir.File("nphoto.jpg"));
  view.choices.OperationIndex = opRotate;
  RunToEnd();
  EXPECT_GT(Bytes(dir.File("nphoto.jpg")).size(), source.size());
  EXPECT_EQ(entry.Code, rcConvertedWithWarnings);
  EXPECT_EQ(entry.Reason, kKeptLargerText);
  {
    // In English the report gives the reason in English, as stderr does.
    const TLanguage before = TextLanguage();
    SetTextLanguage(TLanguage::English);
    std::filesystem::remove(dir.File("nphoto.jpg"));
    RunToEnd();
    SetTextLanguage(before);
    EXPECT_EQ(entry.Reason, Translated(kKeptLargerText, TLanguage::English));
  }

  // Smaller outputs are written as encoded; another format is never replaced by the source.
  view.choices.OperationIndex = opCopy;
  QualitySwitches().JpegQuality = 20;
  std::filesystem::remove(dir.File("nphoto.jpg"));
  RunToEnd();
  const std::string smaller = Bytes(dir.File("nphoto.jpg"));
  EXPECT_LT(smaller.size(), stripped.size());
  EXPECT_EQ(entry.Code, rcConverted);
  QualitySwitches().Quality = 100;
  view.choices.FormatIndex = FormatIndexOf("webp");
  RunToEnd();
  EXPECT_EQ(entry.Code, rcConverted);
  EXPECT_EQ(Bytes(entry.Output).substr(0, 4), "RIFF");
}

// What memory holds is the file a run writes, byte for byte, with the same choices: the window's
// result preview and the dry run's estimate show the size a run gives.
TEST_F(MaxSizeTest, InMemoryIsTheFileARunWrites) {
  test::SaveBmp(dir.File("photo.bmp"), NoisyPhoto(120, 90));
  const struct {
    const char* format;
    int32_t maxSize;
    int32_t operation;
  } cases[] = {{"jpg", 0, opCopy}, {"jpg", 4000, opHalf}, {"webp", 5000, opRotate}, {"png", 0, opCopy}, {"tga", 0, opHalf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    view.choices.Extras.MaxSize = c.maxSize;
    view.choices.OperationIndex = c.operation;
    const std::string written = Convert(dir.File("photo.bmp"), c.format);
    TZuPicConverterThread worker(true, run);
    worker.FreeOnTerminate = false;
    worker.FileName = dir.File("photo.bmp");
    worker.ConvertInMemory();
    ASSERT_EQ(worker.Result(), crSaved) << worker.FailureReason;
    EXPECT_TRUE(worker.MemoryBytes == written) << worker.MemoryBytes.size() << " " << written.size();
    EXPECT_EQ(worker.OutputWidth, c.operation == opHalf ? 60 : c.operation == opRotate ? 90 : 120);
    EXPECT_EQ(worker.ChosenQuality, chosen);
  }
  // Nothing is left beside the source but the run's outputs.
  for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
}

}  // namespace
}  // namespace kavlo
