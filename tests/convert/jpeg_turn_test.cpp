// SPDX-License-Identifier: GPL-3.0-or-later
// JPEGs turned without re-encoding: the worker's file against jpegtran's, the fallback on edges
// that are not whole blocks, and the encoder settings read back by djpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/exif_fixture.h"
#include "common/test_support.h"
#include "convert/run_fixture.h"
#include "picture/jpeg_turn.h"
#include "picture/metadata_blocks.h"
#include "picture/zujpg.h"

namespace kavlo {
namespace {

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Bytes(const std::string& path) {
  const auto b = test::ReadBytes(path);
  return {b.begin(), b.end()};
}


// A photo-like picture: smooth gradients with some edges, so the blocks hold real coefficients.
TBitmap Photo(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixelBGRA(x, y, 0xFF000000u | static_cast<uint32_t>((x * 5) & 0xFF) << 16 |
                               static_cast<uint32_t>((y * 7 + (x / 9) * 40) & 0xFF) << 8 | ((x ^ y) & 0xFF));
  return b;
}

void WriteTagged(const std::string& path, const TBitmap& picture, int orientation) {
  TPictureMetadata metadata;
  if (orientation > 1) metadata.Exif = test::OrientationExif(false, orientation);
  TJPGImage::WriteJPG(picture, path, 90, &metadata);
}

TEST(JpegTurnTest, CombinedTurnsMatchDoingThemOneAfterTheOther) {
  // Orientation 6 (a clockwise turn) then the transpose flips top to bottom; 8 then the
  // transpose flips left to right; any turn after the identity is itself.
  EXPECT_EQ(CombinedTurn(TurnForOrientation(6), jtTranspose), jtFlipV);
  EXPECT_EQ(CombinedTurn(TurnForOrientation(8), jtTranspose), jtFlipH);
  EXPECT_EQ(CombinedTurn(TurnForOrientation(3), jtTranspose), jtTransverse);
  EXPECT_EQ(CombinedTurn(jtTranspose, jtTranspose), jtNone);
  EXPECT_EQ(CombinedTurn(jtRot90, jtRot90), jtRot180);
  for (int t = jtNone; t <= jtRot270; ++t) EXPECT_EQ(CombinedTurn(jtNone, static_cast<TJpegTurn>(t)), t);
}

class JpegTurnWorkerTest : public test::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    view.choices.FormatIndex = fmtJpg;
    view.choices.Extras.JpegLosslessTurn = true;
    view.onCompleted = [this](const TZuPicConverterThread& worker) { warning = worker.Warning; };
  }
  std::string warning;
};

// The worker's file is jpegtran's, byte for byte, for turns by the operation, by the EXIF
// orientation and by both. Both keep no marker of the source (jpegtran -copy none; the extra
// without kept metadata), so the files compare whole.
TEST_F(JpegTurnWorkerTest, SameBytesAsJpegtran) {
  if (!HaveTool("jpegtran")) GTEST_SKIP() << "jpegtran is absent (libjpeg-turbo-progs)";
  struct Case {
    int orientation;
    bool rotate;  // the "Rotate 90*" operation (a transpose)
    const char* jpegtran;
  };
  const Case cases[] = {
      {1, true, "-transpose"},      {6, false, "-rotate 90"},  {3, false, "-rotate 180"},
      {8, false, "-rotate 270"},    {2, false, "-flip horizontal"}, {4, false, "-flip vertical"},
      {5, false, "-transpose"},     {7, false, "-transverse"},  {6, true, "-flip vertical"},
      {8, true, "-flip horizontal"},
  };
  const TBitmap photo = Photo(64, 48);  // whole 16x16 blocks: every turn is exact
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + (c.rotate ? " + rotate: " : ": ") + c.jpegtran);
    WriteTagged(dir.File("photo.jpg"), photo, c.orientation);
    std::filesystem::remove(dir.File("nphoto.jpg"));
    view.files = {dir.File("photo.jpg")};
    view.choices.OperationIndex = c.rotate ? opRotate : opCopy;
    RunToEnd();
    ASSERT_TRUE(Exists("nphoto.jpg"));
    EXPECT_EQ(warning, "");
    const std::string expected = test::CommandOutput(std::string("jpegtran -copy none -perfect ") + c.jpegtran + " '" +
                                        dir.File("photo.jpg") + "'");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Bytes(dir.File("nphoto.jpg")) == expected) << "differs from jpegtran's output";
  }
}

// Turning by the blocks keeps the picture as the decoder sees it, where re-encoding at the same
// quality changes it; and the kept metadata says what the turned file is (orientation 1, the
// turned sizes) while the blocks stay jpegtran's.
TEST_F(JpegTurnWorkerTest, KeptMetadataIsTrueAndBlocksAreTheSource) {
  WriteTagged(dir.File("photo.jpg"), Photo(64, 48), 6);
  view.files = {dir.File("photo.jpg")};
  view.choices.Extras.KeepMetadata = true;
  RunToEnd();
  ASSERT_TRUE(Exists("nphoto.jpg"));
  TBitmap turned = Load(dir.File("nphoto.jpg"));
  ASSERT_EQ(turned.Width(), 48);
  ASSERT_EQ(turned.Height(), 64);
  TPictureMetadata read;
  TJPGImage image;
  const std::string bytes = Bytes(dir.File("nphoto.jpg"));
  image.LoadJPGFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &read);
  EXPECT_EQ(ExifOrientation(read.Exif), 1);
  if (HaveTool("jpegtran")) {
    // Turned back, the blocks are the source's own, bit for bit: nothing was lost.
    EXPECT_TRUE(test::CommandOutput("jpegtran -copy none -rotate 270 '" + dir.File("nphoto.jpg") + "'") ==
                test::CommandOutput("jpegtran -copy none '" + dir.File("photo.jpg") + "'"));
    const std::string expected = test::CommandOutput("jpegtran -copy none -rotate 90 '" + dir.File("photo.jpg") + "'");
    // Past the metadata markers the file is jpegtran's (both start their scans with the same tables).
    const size_t ours = bytes.find("\xFF\xDB"), theirs = expected.find("\xFF\xDB");
    ASSERT_NE(ours, std::string::npos);
    ASSERT_NE(theirs, std::string::npos);
    EXPECT_TRUE(bytes.substr(ours) == expected.substr(theirs));
  }
}

// A turn that would have to trim partial edge blocks falls back to decoding and encoding the
// whole picture, says so, and gives the file the plain run gives.
TEST_F(JpegTurnWorkerTest, EdgesThatAreNotWholeBlocksFallBackToReencoding) {
  WriteTagged(dir.File("photo.jpg"), Photo(45, 30), 6);  // a clockwise turn moves the ragged bottom edge
  view.files = {dir.File("photo.jpg")};
  RunToEnd();
  ASSERT_TRUE(Exists("nphoto.jpg"));
  EXPECT_EQ(warning, kTurnedByReencodingText);
  const TBitmap turned = Load(dir.File("nphoto.jpg"));
  EXPECT_EQ(turned.Width(), 30);
  EXPECT_EQ(turned.Height(), 45);
  std::filesystem::rename(dir.File("nphoto.jpg"), dir.File("fallback.jpg"));
  view.choices.Extras.JpegLosslessTurn = false;
  RunToEnd();
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(Bytes(dir.File("fallback.jpg")) == Bytes(dir.File("nphoto.jpg")));
  // The transpose alone moves no partial block: it stays lossless on the same picture.
  WriteTagged(dir.File("plain.jpg"), Photo(45, 30), 1);
  view.files = {dir.File("plain.jpg")};
  view.choices.Extras.JpegLosslessTurn = true;
  view.choices.OperationIndex = opRotate;
  RunToEnd();
  EXPECT_EQ(warning, "");
  if (HaveTool("jpegtran")) {
    EXPECT_TRUE(Bytes(dir.File("nplain.jpg")) == test::CommandOutput("jpegtran -copy none -transpose '" + dir.File("plain.jpg") + "'"));
  }
}

// Optimised tables and progressive scans change the file, never the picture: djpeg reads each back
// as the plain encode's pixels. 4:4:4 keeps more colour than the default 4:2:0, whose bytes an
// explicit 420 reproduces.
TEST_F(JpegTurnWorkerTest, EncoderSettingsKeepThePixels) {
  if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg is absent (libjpeg-turbo-progs)";
  Good("photo.bmp", 64, 48);
  view.files = {dir.File("photo.bmp")};
  view.choices.Extras.JpegLosslessTurn = false;
  struct Case {
    const char* name;
    bool optimize, progressive;
    int chroma;
  };
  const Case cases[] = {{"plain", false, false, 0}, {"optimize", true, false, 0}, {"progressive", false, true, 0},
                        {"both", true, true, 0},    {"420", false, false, 420},   {"444", false, false, 444},
                        {"422", false, false, 422}};
  std::map<std::string, std::string> files, pixels;
  for (const Case& c : cases) {
    view.choices.Extras.JpegOptimize = c.optimize;
    view.choices.Extras.JpegProgressive = c.progressive;
    view.choices.Extras.JpegChroma = c.chroma;
    RunToEnd();
    ASSERT_TRUE(Exists("photo.jpg"));
    files[c.name] = Bytes(dir.File("photo.jpg"));
    pixels[c.name] = test::CommandOutput("djpeg -pnm '" + dir.File("photo.jpg") + "'");
    ASSERT_FALSE(pixels[c.name].empty());
    std::filesystem::remove(dir.File("photo.jpg"));
  }
  for (const char* same : {"optimize", "progressive", "both", "420"}) {
    SCOPED_TRACE(same);
    EXPECT_TRUE(pixels[same] == pixels["plain"]);
  }
  EXPECT_TRUE(files["420"] == files["plain"]) << files["420"].size() << " " << files["plain"].size();
  EXPECT_LT(files["optimize"].size(), files["plain"].size());
  EXPECT_FALSE(files["progressive"] == files["plain"]);
  EXPECT_FALSE(pixels["444"] == pixels["plain"]);
  EXPECT_FALSE(pixels["422"] == pixels["plain"]);
  EXPECT_FALSE(pixels["422"] == pixels["444"]);
  // The sampling is in the frame header: 0x11 for the luma of 4:4:4, 0x21 for 4:2:2.
  const auto lumaSampling = [](const std::string& jpeg) {
    const size_t sof = jpeg.find("\xFF\xC0");
    return sof == std::string::npos ? -1 : static_cast<unsigned char>(jpeg[sof + 11]);
  };
  EXPECT_EQ(lumaSampling(files["444"]), 0x11);
  EXPECT_EQ(lumaSampling(files["422"]), 0x21);
  EXPECT_EQ(lumaSampling(files["plain"]), 0x22);
}

}  // namespace
}  // namespace kavlo
