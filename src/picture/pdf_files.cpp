// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/pdf_files.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "picture/svg_files.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Reads PDF documents held in memory and turns their pages into 24-bit pictures through poppler.
// The format table's entry leads through thin adapters to PDFPageCount and LoadPDFPage. Each of
// those opens the document anew with OpenDocument, so nothing is kept between calls and the bytes
// need to live only as long as the call. Counting answers 0 when it fails, while loading throws.
constexpr double kPointsPerInch = 72.0;

// poppler writes its complaints about broken files to stderr; the reader's own failure says it.
void QuietPoppler() {
  // poppler keeps one error function for the whole process, so it is set once even when several
  // threads open documents together.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::unique_ptr<poppler::document> OpenDocument(const uint8_t* data, size_t size) {
  QuietPoppler();
  // poppler takes the length as an int, so a larger size would be mangled by the cast below.
  // Callers see null both for this and for a document poppler cannot open.
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  // poppler reads the caller's bytes in place; they outlive the document, which dies here.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  return document;
}

bool IsPdfContent(const uint8_t* data, size_t size) {
  // The header may follow up to 1024 bytes of anything, as readers allow.
  const size_t window = std::min<size_t>(size, 1024 + 5);
  // In a long file the window is 1029 bytes, so the last start tried is 1024. Content shorter than
  // five bytes never enters the loop.
  for (size_t at = 0; at + 5 <= window; ++at)
    if (std::memcmp(data + at, "%PDF-", 5) == 0) return true;
  return false;
}

void LoadPdfRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  LoadPDFPage(data, size, 0, picture, RenderDpi(), request.MaxPixels);
}

int PdfRecordPageCount(const uint8_t* data, size_t size) { return PDFPageCount(data, size); }

void LoadPdfRecordPage(const uint8_t* data, size_t size, int page, TBitmap& picture) {
  LoadPDFPage(data, size, page, picture, RenderDpi());
}

}  // namespace

int PDFPageCount(const uint8_t* data, size_t size) {
  const std::unique_ptr<poppler::document> document = OpenDocument(data, size);
  if (!document || document->is_locked()) return 0;
  // A longer document is reported as 10001 pages, still above the limit that LoadPDFPage refuses.
  return std::min(document->pages(), kMaxPdfPages + 1);
}

void LoadPDFPage(const uint8_t* data, size_t size, int page, TBitmap& picture, int dpi, int64_t maxPixels) {
  if (dpi <= 0) dpi = kDefaultPdfDpi;
  const std::unique_ptr<poppler::document> document = OpenDocument(data, size);
  if (!document) throw Exception("PDF: not a readable document");
  if (document->is_locked()) throw Exception("PDF: the document is locked by a password");
  const int pages = document->pages();
  if (pages < 1) throw Exception("PDF: the document has no pages");
  if (pages > kMaxPdfPages) throw Exception("PDF: more than " + std::to_string(kMaxPdfPages) + " pages");
  // page counts from 0 but the message from 1.
  if (page < 0 || page >= pages) throw Exception("PDF: no page " + std::to_string(page + 1));
  const std::unique_ptr<poppler::page> p(document->create_page(page));
  if (!p) throw Exception("PDF: page " + std::to_string(page + 1) + " cannot be read");
  const poppler::rectf box = p->page_rect(poppler::crop_box);
  const double scale = dpi / kPointsPerInch;
  // A width of 595 points at 150 dpi gives 1239.58, so 1240 pixels. The small subtraction keeps
  // rounding noise from turning an exact 1275 into 1276.
  const double w = std::ceil(box.width() * scale - 1e-6), h = std::ceil(box.height() * scale - 1e-6);
  if (!(w >= 1 && h >= 1) || w > 1e9 || h > 1e9 || w * h > static_cast<double>(maxPixels) ||
      w * h > static_cast<double>(kMaxPicturePixels))
    throw Exception("PDF: a page of " + std::to_string(static_cast<long long>(w)) + " x " +
                    std::to_string(static_cast<long long>(h)) + " pixels is beyond the picture cap");
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_bgr24);
  poppler::image image = renderer.render_page(p.get(), dpi, dpi);
  // The size is checked again because poppler, not the estimate above, decides the image's real
  // size.
  if (!image.is_valid() || image.format() != poppler::image::format_bgr24 || image.width() < 1 ||
      image.height() < 1 || int64_t{image.width()} * image.height() > maxPixels)
    throw Exception("PDF: page " + std::to_string(page + 1) + " cannot be rendered");
  // Filled apart and handed over last, so an exception leaves the caller's picture as it was.
  TBitmap result;
  result.SetPixelFormat(pf24bit);
  result.SetSize(image.width(), image.height());
  const size_t rowBytes = static_cast<size_t>(image.width()) * 3;
  // Copied row by row because poppler's rows may be padded beyond width * 3 bytes.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(result.ScanLine(y), image.const_data() + static_cast<ptrdiff_t>(y) * image.bytes_per_row(), rowBytes);
  picture.TakeOver(result);
}

const TPictureFormat kPdfFormat = {
    .Id = "pdf",
    .DisplayName = "PDF files",
    .Extensions = ".pdf",
    .MimeTypes = "application/pdf",
    .IsContent = IsPdfContent,
    .Load = LoadPdfRecord,
    .PageCount = PdfRecordPageCount,
    .LoadPage = LoadPdfRecordPage,
};

}  // namespace kavlo
