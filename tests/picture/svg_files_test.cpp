// SPDX-License-Identifier: GPL-3.0-or-later
// SVG drawings through librsvg: size and resolution, transparency, the caps, and nothing read
// from outside the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/picture_files.h"
#include "picture/svg_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

const uint8_t* Pixel(const TBitmap& p, int x, int y) { return p.ScanLine(y) + static_cast<size_t>(x) * 4; }

TBitmap Render(const std::string& svg, int dpi = 0, int64_t maxPixels = kMaxPicturePixels) {
  TBitmap picture;
  LoadSvgFromBuffer(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), picture, dpi, maxPixels);
  return picture;
}

TEST(SvgFiles, TheIconAtItsOwnSizeAndAtTwiceTheResolution) {
  const std::vector<uint8_t> icon = test::ReadBytes(test::PictureFixture("svg_icon.svg"));
  const std::string text(icon.begin(), icon.end());
  for (const int dpi : {0, 96, 192}) {
    SCOPED_TRACE(dpi);
    const int k = dpi == 192 ? 2 : 1;
    const TBitmap p = Render(text, dpi);
    ASSERT_EQ(p.PixelFormat(), pf32bit);
    ASSERT_EQ(p.Width(), 24 * k);
    ASSERT_EQ(p.Height(), 16 * k);
    // Transparent background, a half-transparent red circle, a gradient from blue to green.
    EXPECT_EQ(Pixel(p, 23 * k, 0)[3], 0);
    const uint8_t* circle = Pixel(p, 18 * k, 10 * k);
    EXPECT_NEAR(circle[3], 128, 2);
    EXPECT_GE(circle[2], 250);  // the colour itself, not the colour times its alpha
    EXPECT_EQ(circle[0], 0);
    const uint8_t* left = Pixel(p, 0, 5 * k);
    const uint8_t* right = Pixel(p, 12 * k - 1, 5 * k);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[1], 40);
    EXPECT_GT(right[1], 200);
    EXPECT_LT(right[0], 40);
  }
  // Through the table: the file is read by its name and by its content.
  test::TempDir dir;
  test::WriteBytes(dir.File("icon.svg"), icon);
  test::WriteBytes(dir.File("icon.png"), icon);  // the content wins over the name
  TBitmap byName, byContent;
  EXPECT_TRUE(LoadPictureFile(dir.File("icon.svg"), byName));
  EXPECT_TRUE(LoadPictureFile(dir.File("icon.png"), byContent));
  EXPECT_EQ(byName.Width(), 24);
  EXPECT_EQ(byContent.Width(), 24);
}

TEST(SvgFiles, TextIsDrawn) {
  const TBitmap p = Render(
      "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='30'>"
      "<text x='2' y='24' font-family='Liberation Sans, sans-serif' font-size='24' fill='#000'>Kavlo</text></svg>");
  int inked = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) inked += Pixel(p, x, y)[3] > 128;
  EXPECT_GT(inked, 50);
}

// Every way an SVG can name another file: none of them is read. A data: URL, which is inside
// the file, is drawn, so the check tells a refusal from a picture that is not there.
TEST(SvgFiles, NothingOutsideTheFileIsRead) {
  test::TempDir dir;
  const TBitmap red = [] {
    TBitmap b;
    b.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* p = b.ScanLine(y) + x * 3;
        p[0] = 0, p[1] = 0, p[2] = 255;
      }
    return b;
  }();
  ASSERT_TRUE(SavePictureFile(dir.File("red.png"), red));
  test::WriteText(dir.File("style.css"), "rect { fill: #ff0000; }");
  const std::string redPng = dir.File("red.png");
  // 1x1 red PNG.
  const std::string dataUrl =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";
  const std::string svg =
      "<?xml-stylesheet href='file://" + dir.File("style.css") + "' type='text/css'?>"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
      " xmlns:xi='http://www.w3.org/2001/XInclude' width='50' height='10'>"
      "<image x='0' y='0' width='10' height='10' xlink:href='red.png'/>"
      "<image x='10' y='0' width='10' height='10' xlink:href='file://" + redPng + "'/>"
      "<image x='20' y='0' width='10' height='10' href='" + redPng + "'/>"
      "<rect x='30' y='0' width='10' height='10' fill='none'/>"
      "<image x='40' y='0' width='10' height='10' xlink:href='" + dataUrl + "'/>"
      "<text><xi:include href='file://" + dir.File("style.css") + "' parse='text'/></text>"
      "</svg>";
  const TBitmap p = Render(svg);
  ASSERT_EQ(p.Width(), 50);
  for (const int x : {5, 15, 25, 35}) EXPECT_EQ(Pixel(p, x, 5)[3], 0) << "something was read for x = " << x;
  EXPECT_EQ(Pixel(p, 45, 5)[3], 255);
  EXPECT_EQ(Pixel(p, 45, 5)[2], 255);
}

TEST(SvgFiles, BrokenAndOversizedDrawingsFailBeforeRendering) {
  const std::vector<std::string> refused = {
      "",
      "<svg",
      "<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%'/>",  // no size, no viewBox
      "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>",
      "<svg xmlns='http://www.w3.org/2000/svg' width='200000' height='200000'/>",
      "<svg xmlns='http://www.w3.org/2000/svg' width='1e300' height='1'/>",
  };
  for (const std::string& svg : refused) EXPECT_THROW(Render(svg), Exception) << svg;
  // The cap a caller sets is the one checked.
  const std::string small = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'/>";
  EXPECT_NO_THROW(Render(small));
  EXPECT_THROW(Render(small, 0, 9999), Exception);
  EXPECT_THROW(Render(small, 2400, 100 * 100 * 600), Exception);
}

}  // namespace
}  // namespace kavlo
