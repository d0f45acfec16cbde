// SPDX-License-Identifier: GPL-3.0-or-later
// PDF pages through poppler: sizes at a resolution, each page of its own size, and the caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/pdf_files.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

// Builds small PDFs in memory and checks the size and colours of the pages rendered from them.
// MakePdf turns a list of pages into the text of a whole document, Bytes lends that text to
// PDFPageCount and LoadPDFPage, and the tests look at the bitmap. Each page is half colour and
// half bare paper, so two samples from one row tell both the right page and the byte order.
struct TPage {
  int width, height;  // points
  const char* colour;  // "r g b" of the left half; the right half is the paper
};

// A PDF of these pages, with a correct cross-reference table.
std::string MakePdf(const std::vector<TPage>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  // Objects 1 and 2 are the catalog and the page tree, so page i is object 3 + 2i and its content
  // stream 4 + 2i: pages 0, 1 and 2 are objects 3, 5 and 7. The pushes in the loop below must keep
  // this order.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const TPage& p = pages[i];
    const std::string content = std::string(p.colour) + " rg 0 0 " + std::to_string(p.width / 2) + " " +
                                std::to_string(p.height) + " re f";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                      std::to_string(p.height) + "] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < objects.size(); ++k) {
    // The offset is taken before the object is appended, as the table needs the byte where "k 0
    // obj" begins.
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    const std::string n = std::to_string(o);
    // A table entry is exactly 20 bytes, hence the zero padding to ten digits and the space before
    // the newline. An offset of more than ten digits would make the subtraction wrap.
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(PdfFiles, EachPageAtItsOwnSizeAndTheResolutionAsked) {
  const std::string pdf = MakePdf({{72, 36, "1 0 0"}, {36, 144, "0 0 1"}, {72, 36, "0 1 0"}});
  EXPECT_EQ(PDFPageCount(Bytes(pdf), pdf.size()), 3);
  struct TCase {
    int page, dpi, width, height;
    uint8_t blue, green, red;  // the left half; blue first as in the picture
  };
  // A dpi of 0 stands for the default, 150 here: 72 x 36 points are 1 x 0.5 inch, so 150 x 75
  // pixels. Page 2 at 300 dpi gives 300 x 150.
  for (const TCase& c : {TCase{0, 0, 150, 75, 0, 0, 255}, TCase{0, 72, 72, 36, 0, 0, 255},
                         TCase{1, 0, 75, 300, 255, 0, 0}, TCase{2, 300, 300, 150, 0, 255, 0}}) {
    SCOPED_TRACE(c.page * 1000 + c.dpi);
    TBitmap p;
    LoadPDFPage(Bytes(pdf), pdf.size(), c.page, p, c.dpi);
    ASSERT_EQ(p.Width(), c.width);
    ASSERT_EQ(p.Height(), c.height);
    // The third pixel from either edge of the middle row, well away from the colour boundary,
    // where smoothing could mix the two halves.
    const uint8_t* left = p.ScanLine(c.height / 2) + 3 * 2;
    const uint8_t* right = p.ScanLine(c.height / 2) + 3 * (c.width - 3);
    EXPECT_EQ(left[0], c.blue);
    EXPECT_EQ(left[1], c.green);
    EXPECT_EQ(left[2], c.red);
    EXPECT_EQ(right[0] + right[1] + right[2], 3 * 255);  // white paper
  }
}

TEST(PdfFiles, BrokenDocumentsMissingPagesAndHugePagesFailCleanly) {
  const std::string pdf = MakePdf({{72, 72, "0 0 0"}});
  TBitmap p;
  EXPECT_THROW(LoadPDFPage(Bytes(pdf), pdf.size(), 1, p), Exception);
  EXPECT_THROW(LoadPDFPage(Bytes(pdf), pdf.size(), -1, p), Exception);
  // The first 40 bytes end inside the catalog object, so there is neither a page nor a
  // cross-reference table to find.
  EXPECT_THROW(LoadPDFPage(Bytes(pdf), 40, 0, p), Exception);
  EXPECT_THROW(LoadPDFPage(Bytes(pdf), 0, 0, p), Exception);
  const std::string junk = "%PDF-1.4\nthis is no document";
  EXPECT_THROW(LoadPDFPage(Bytes(junk), junk.size(), 0, p), Exception);
  EXPECT_EQ(PDFPageCount(Bytes(junk), junk.size()), 0);
  // 14400 points square at 150 dpi would be 30000 x 30000 pixels: refused before rendering.
  const std::string huge = MakePdf({{14400, 14400, "0 0 0"}});
  EXPECT_THROW(LoadPDFPage(Bytes(huge), huge.size(), 0, p), Exception);
  // 72 points at 150 dpi make 150 x 150 = 22500 pixels, above the cap of 10000 passed here.
  EXPECT_THROW(LoadPDFPage(Bytes(pdf), pdf.size(), 0, p, 150, 100 * 100), Exception);
  EXPECT_TRUE(p.Empty());
}

}  // namespace
}  // namespace kavlo
