// SPDX-License-Identifier: GPL-3.0-or-later
// --combine: many pictures into one PDF or many-page TIFF, read back by poppler's and qpdf's
// tools (poppler-utils, qpdf) and by our own readers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "convert/combine_run.h"
#include "picture/picture_files.h"
#include "picture/pdf_writer.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"

namespace kavlo {
namespace {

using test::MakePattern;
using test::SamePicture;

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

class CombineTest : public ::testing::Test {
 protected:
  // Runs a shell command line in the scratch folder; its output lands in io's "out", errors in "err".
  int Shell(const std::string& command) {
    const std::string line = "cd '" + dir.Path().string() + "' && LANG=en_US.UTF-8 LANGUAGE= LC_ALL= " + command + " >'" + io.File("out") +
                             "' 2>'" + io.File("err") + "'";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Batch(const std::string& args) { return Shell(std::string(KAVLO_BINARY_DIR) + "/kavlo-batch " + args); }
  std::string Out() { return test::ReadText(io.File("out")); }
  std::string Err() { return test::ReadText(io.File("err")); }
  std::string Bytes(const std::string& name) { return test::ReadText(dir.File(name)); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A JPEG, an opaque PNG and a PNG with translucent and clear pixels.
  void MakeSources() {
    TJPGImage::WriteJPG(MakePattern(40, 20), dir.File("a.jpg"), 90, nullptr);
    ASSERT_TRUE(SavePictureFile(dir.File("b.png"), MakePattern(30, 50)));
    // One colour, so a render's smoothing of images leaves the values alone.
    TBitmap clear = MakePattern(16, 12, pf32bit);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = clear.ScanLine(y) + x * 4;
        p[0] = 50, p[1] = 100, p[2] = 200, p[3] = x < 8 ? 0 : 128;
      }
    ASSERT_TRUE(SavePictureFile(dir.File("c.png"), clear));
  }
  TBitmap Load(const std::string& name) {
    TBitmap b;
    EXPECT_TRUE(LoadPictureFile(dir.File(name), b)) << name;
    return b;
  }

  test::TempDir dir;
  test::TempDir io;
};

TEST_F(CombineTest, PdfOfAJpegAPngAndATransparentPicture) {
  MakeSources();
  ASSERT_EQ(Batch("--combine out.pdf a.jpg b.png c.png"), 0) << Err();
  EXPECT_EQ(Out(), "a.jpg -> out.pdf\nb.png -> out.pdf\nc.png -> out.pdf\nout.pdf -> out.pdf (pages in one file: 3)\n");
  // The JPEG is embedded as its own bytes.
  EXPECT_NE(Bytes("out.pdf").find(Bytes("a.jpg")), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.png", "c.png", "out.pdf"}));  // no temporary left
  if (!HaveTool("pdfinfo") || !HaveTool("qpdf") || !HaveTool("pdftoppm"))
    GTEST_SKIP() << "poppler-utils or qpdf not installed";
  ASSERT_EQ(Shell("qpdf --check out.pdf"), 0) << Out() << Err();
  ASSERT_EQ(Shell("pdfinfo -f 1 -l 3 out.pdf"), 0) << Err();
  EXPECT_NE(Out().find("Pages:           3"), std::string::npos) << Out();
  EXPECT_NE(Out().find("1 size:  40 x 20 pts"), std::string::npos) << Out();  // 72 dpi: a pixel a point
  EXPECT_NE(Out().find("2 size:  30 x 50 pts"), std::string::npos) << Out();
  EXPECT_EQ(Err(), "");  // poppler found nothing to complain about
  // The PNG's page holds its very pixels (poppler's renderer smooths images, so they are
  // taken out as stored), and the JPEG's is the JPEG.
  ASSERT_EQ(Shell("pdfimages -list out.pdf"), 0) << Err();
  EXPECT_NE(Out().find("   1     0 image      40    20  rgb     3   8  jpeg"), std::string::npos) << Out();
  EXPECT_NE(Out().find("   3     3 smask      16    12  gray    1   8  image"), std::string::npos) << Out();
  ASSERT_EQ(Shell("pdfimages -f 2 -l 2 -png out.pdf image"), 0) << Err();
  EXPECT_TRUE(SamePicture(Load("image-000.png"), Load("b.png")));
  ASSERT_EQ(Shell("pdftoppm -r 72 -f 2 -l 3 -png out.pdf page"), 0) << Err();
  EXPECT_EQ(Load("page-2.png").Width(), 30);
  // Page 3 on poppler's white paper: clear pixels white, half-covered ones half way.
  TBitmap third = Load("page-3.png");
  third.SetPixelFormat(pf24bit);
  const TBitmap source = Load("c.png");
  ASSERT_EQ(third.Width(), 16);
  for (int c = 0; c < 3; ++c) {
    const int expected = (source.ScanLine(5)[12 * 4 + c] * 128 + 255 * 127) / 255;
    EXPECT_NEAR(third.ScanLine(5)[12 * 3 + c], expected, 2) << c;
    EXPECT_EQ(third.ScanLine(5)[3 * 3 + c], 255) << c;
  }
}

TEST_F(CombineTest, DpiSizesThePagesAndAChangedJpegIsNotEmbedded) {
  MakeSources();
  ASSERT_EQ(Batch("--combine out.pdf --dpi 144 -o rotate a.jpg"), 0) << Err();
  EXPECT_EQ(Bytes("out.pdf").find(Bytes("a.jpg")), std::string::npos);  // its pixels were turned
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils not installed";
  ASSERT_EQ(Shell("pdfinfo out.pdf"), 0) << Err();
  EXPECT_NE(Out().find("Page size:       10 x 20 pts"), std::string::npos) << Out();
}

TEST_F(CombineTest, AFailedSourceFailsTheDocumentUnlessErrorsAreIgnored) {
  MakeSources();
  test::WriteBytes(dir.File("broken.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
  for (const char* name : {"out.pdf", "out.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Batch(std::string("--combine ") + name + " a.jpg broken.png b.png"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File(name)));
    EXPECT_NE(Err().find("a page could not be made: broken.png"), std::string::npos) << Err();
    EXPECT_EQ(Names().size(), 4u);  // nothing written, no temporary left
  }
  // Ignored, its page is left out and named; the run still says a file failed.
  EXPECT_EQ(Batch("--ignore-errors --combine out.pdf a.jpg broken.png b.png"), 1);
  EXPECT_NE(Out().find("out.pdf -> out.pdf (pages in one file: 2; without the pages of: broken.png)"), std::string::npos)
      << Out();
  if (HaveTool("pdfinfo")) {
    ASSERT_EQ(Shell("pdfinfo out.pdf"), 0);
    EXPECT_NE(Out().find("Pages:           2"), std::string::npos) << Out();
  }
}

TEST_F(CombineTest, AnExistingDocumentIsNotReplaced) {
  MakeSources();
  test::WriteBytes(dir.File("out.pdf"), {'k', 'e', 'e', 'p'});
  EXPECT_EQ(Batch("--combine out.pdf a.jpg"), 1);
  EXPECT_EQ(Bytes("out.pdf"), "keep");
  EXPECT_NE(Err().find("Cannot create file out.pdf"), std::string::npos) << Err();
}

TEST_F(CombineTest, TiffOfEveryPictureKeepsItsPixels) {
  MakeSources();
  ASSERT_EQ(Batch("--combine out.tiff a.jpg b.png c.png"), 0) << Err();
  const std::string bytes = Bytes("out.tiff");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  ASSERT_EQ(TIFFPageCount(data, bytes.size()), 3);
  const char* sources[] = {"a.jpg", "b.png", "c.png"};
  for (int page = 0; page < 3; ++page) {
    TBitmap read;
    LoadTIFFPage(data, bytes.size(), page, read);
    EXPECT_TRUE(SamePicture(read, Load(sources[page]))) << sources[page];
  }
}

TEST_F(CombineTest, UsageErrors) {
  MakeSources();
  for (const char* args : {"--combine out.png a.jpg", "--combine out.pdf --dry-run a.jpg", "--combine"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Batch(args), 2);
  }
}

TEST(JpegFrameInfo, TellsWhatAPageCanShowAsItIs) {
  test::TempDir dir;
  TJPGImage::WriteJPG(MakePattern(7, 5), dir.File("c.jpg"), 80, nullptr);
  const std::string jpeg = test::ReadText(dir.File("c.jpg"));
  const auto* data = reinterpret_cast<const uint8_t*>(jpeg.data());
  int w = 0, h = 0, c = 0;
  ASSERT_TRUE(JpegFrameInfo(data, jpeg.size(), w, h, c));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(c, 3);
  // The frame header cut off, and a frame of four components (CMYK), are not shown as they are.
  EXPECT_FALSE(JpegFrameInfo(data, 20, w, h, c));
  std::string cmyk = jpeg;
  const size_t sof = cmyk.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  cmyk[sof + 9] = 4;
  EXPECT_FALSE(JpegFrameInfo(reinterpret_cast<const uint8_t*>(cmyk.data()), cmyk.size(), w, h, c));
}

}  // namespace
}  // namespace kavlo
