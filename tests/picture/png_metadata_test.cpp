// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata chunks the PNG writer puts in a file: each once, before the pixels, and never a
// failed file over a profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/exif_fixture.h"
#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "picture/picture_files.h"
#include "picture/zupng.h"

namespace kavlo {
namespace {

// The chunk types of a PNG file in order, and the sRGB chunk's intent byte (-1: none).
struct TChunks {
  std::vector<std::string> types;
  int srgbIntent = -1;
  int Count(const std::string& type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
  // Position of the first chunk of type (types.size() when absent).
  size_t First(const std::string& type) const {
    return static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin());
  }
};

TChunks ReadChunks(const std::string& path) {
  const std::vector<uint8_t> b = test::ReadBytes(path);
  TChunks chunks;
  for (size_t at = 8; at + 12 <= b.size();) {
    const size_t length = (size_t{b[at]} << 24) | (size_t{b[at + 1]} << 16) | (size_t{b[at + 2]} << 8) | b[at + 3];
    const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
    chunks.types.push_back(type);
    if (type == "sRGB" && length == 1) chunks.srgbIntent = b[at + 8];
    at += 12 + length;
  }
  return chunks;
}

// pngcheck's verdict on path: true when it passes or is absent (then the chunk test alone judges).
bool PngcheckPasses(const std::string& path) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return true;
  return std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

constexpr char kXmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

TEST(PngMetadataWrite, EveryBlockOnceBeforeThePixels) {
  test::TempDir dir;
  const TPictureMetadata metadata{test::OrientationExif(false, 1), test::WideGamutProfile(), kXmp};
  TPNGImage::WritePNG(test::MakePattern(20, 10), dir.File("m.png"), &metadata);
  const TChunks chunks = ReadChunks(dir.File("m.png"));
  EXPECT_EQ(chunks.Count("eXIf"), 1);
  EXPECT_EQ(chunks.Count("iCCP"), 1);
  EXPECT_EQ(chunks.Count("iTXt"), 1);
  for (const char* type : {"eXIf", "iCCP", "iTXt"}) EXPECT_LT(chunks.First(type), chunks.First("IDAT")) << type;
  EXPECT_TRUE(PngcheckPasses(dir.File("m.png")));
  TBitmap back;
  TPictureMetadata read;
  ASSERT_TRUE(LoadPictureFile(dir.File("m.png"), back, &read));
  EXPECT_EQ(read.Exif, metadata.Exif);
  EXPECT_EQ(read.Icc, metadata.Icc);
}

// An sRGB profile becomes an sRGB chunk with the profile's intent; the pixels read back as they
// were written (the chunk's implied gamma changes nothing on our own reading).
TEST(PngMetadataWrite, AnSrgbProfileIsWrittenAsTheSrgbChunk) {
  test::TempDir dir;
  std::string icc = test::RgbProfile("Some monitor", test::kSrgbPrimaries);
  icc[67] = 1;  // relative colorimetric
  TPictureMetadata metadata{"", icc, ""};
  metadata.IccIsSrgb = true;
  TPNGImage::WritePNG(test::MakePattern(20, 10), dir.File("s.png"), &metadata);
  const TChunks chunks = ReadChunks(dir.File("s.png"));
  EXPECT_EQ(chunks.Count("iCCP"), 0);
  EXPECT_EQ(chunks.srgbIntent, 1);
  EXPECT_TRUE(PngcheckPasses(dir.File("s.png")));
  TBitmap back;
  ASSERT_TRUE(LoadPictureFile(dir.File("s.png"), back));
  EXPECT_TRUE(test::SamePicture(back, test::MakePattern(20, 10)));
}

// A profile libpng refuses costs the profile, not the file.
TEST(PngMetadataWrite, AProfileLibpngRefusesIsLeftOut) {
  test::TempDir dir;
  std::string broken = test::WideGamutProfile();
  broken[0] = 0x7F;  // a declared size that does not match the bytes
  const std::string grey =
      test::GreyProfile("Grey on colour pixels");
  for (const std::string& icc : {broken, grey}) {
    const TPictureMetadata metadata{test::OrientationExif(false, 1), icc, ""};
    ASSERT_NO_THROW(TPNGImage::WritePNG(test::MakePattern(8, 8), dir.File("b.png"), &metadata));
    const TChunks chunks = ReadChunks(dir.File("b.png"));
    EXPECT_EQ(chunks.Count("iCCP"), 0);
    EXPECT_EQ(chunks.Count("eXIf"), 1);
    EXPECT_TRUE(PngcheckPasses(dir.File("b.png")));
  }
}

}  // namespace
}  // namespace kavlo
