// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/pdf_writer.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "platform/exception.h"

namespace kavlo {

// Writes a PDF as a run of numbered objects through a sink that cannot be rewound. Each added page
// writes its image, then PutPage adds the drawing commands and the page object, and Finish closes
// with the page tree, catalogue and cross-reference table. Put advances position_ and NewObject
// records it in offsets_, which the table is made from, so an object must be written straight
// after its number is taken. JpegFrameInfo walks a JPEG's marker segments up to the frame header,
// so that the file can be embedded without decoding it.
bool JpegFrameInfo(const uint8_t* data, size_t size, int& width, int& height, int& components) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 is
    // therefore followed by one at 20. The loop condition keeps the subtraction from wrapping.
    if (length < 2 || length > size - at - 2) return false;
    // Baseline, extended and progressive Huffman frames are what DCTDecode takes.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Two bytes of length, one of precision, two each of height and width, and one for the
      // component count.
      if (length < 8) return false;
      const uint8_t* f = data + at + 4;
      if (f[0] != 8) return false;  // 12-bit samples
      height = f[1] << 8 | f[2];
      width = f[3] << 8 | f[4];
      components = f[5];
      return width > 0 && height > 0 && (components == 1 || components == 3);
    }
    // The remaining frame types are refused. C4, C8 and CC lie in the same range but start no
    // frame, so they are skipped like other segments.
    if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
    at += 2 + length;
  }
  return false;
}

namespace {

// Four decimals without trailing zeros: 595.2000 becomes 595.2 and 612.0000 becomes 612. The
// decimal point stops the trimming, so 100 keeps its own zeros.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Ref(int object) { return std::to_string(object) + " 0 R"; }

// Deflates what it is given straight into the writer's sink, counting what it wrote.
class TDeflater {
 public:
  // Only a reference to put is kept, so the function must outlive the deflater.
  explicit TDeflater(const std::function<void(const void*, size_t)>& put) : put_(put) {
    if (deflateInit(&z_, 6) != Z_OK) throw Exception("PDF: zlib failed");
  }
  ~TDeflater() { deflateEnd(&z_); }
  void Feed(const uint8_t* data, size_t size, bool last) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // A full output buffer means more may be waiting. On the last call the loop runs on until zlib
    // reports the end of the stream, as the closing bytes may need several rounds.
    do {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      result = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw Exception("PDF: zlib failed");
      const size_t made = sizeof out_ - z_.avail_out;
      if (made > 0) put_(out_, made), written_ += made;
    } while (z_.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  uint64_t Written() const { return written_; }

 private:
  z_stream z_{};
  Bytef out_[65536];
  const std::function<void(const void*, size_t)>& put_;
  uint64_t written_ = 0;
};

}  // namespace

TPdfWriter::TPdfWriter(std::function<bool(const void* data, size_t size)> sink) : sink_(std::move(sink)) {
  // The second line's bytes above 127 tell transfer programs the file is binary.
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  pagesObject_ = NewObject();
  offsets_.back() = 0;  // placed by Finish
}

// Numbers start at 1, as 0 belongs to the table's free entry. The offset is right only if the
// object's first bytes are the next thing put.
int TPdfWriter::NewObject() {
  offsets_.push_back(position_);
  return static_cast<int>(offsets_.size());
}

void TPdfWriter::Put(const void* data, size_t size) {
  if (size == 0) return;
  if (!sink_(data, size)) throw Exception("PDF: write error");
  // Counted only once the sink has accepted the bytes; all output must pass here for the offsets
  // to hold.
  position_ += size;
}

void TPdfWriter::Put(const std::string& text) { Put(text.data(), text.size()); }

void TPdfWriter::AddJpegPage(const uint8_t* data, size_t size, double dpi) {
  int width = 0, height = 0, components = 0;
  // Checked before a number is taken, so a refused JPEG leaves the document unchanged.
  if (!JpegFrameInfo(data, size, width, height, components)) throw Exception("PDF: not a JPEG a page can hold");
  const int image = NewObject();
  Put(std::to_string(image) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) +
      " /Height " + std::to_string(height) + " /ColorSpace " + (components == 1 ? "/DeviceGray" : "/DeviceRGB") +
      " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(size) + " >>\nstream\n");
  Put(data, size);
  Put("\nendstream\nendobj\n");
  PutPage(image, width, height, dpi);
}

void TPdfWriter::AddPicturePage(const TBitmap& source, double dpi) {
  const TBitmap* picture = &source;
  std::unique_ptr<TBitmap> copy;
  // Other pixel formats are converted in a copy, so the source stays as it is and only 32-bit
  // pictures can bring alpha.
  if (source.PixelFormat() != pf24bit && source.PixelFormat() != pf32bit) {
    copy = std::make_unique<TBitmap>();
    copy->Assign(source);
    copy->SetPixelFormat(pf24bit);
    picture = copy.get();
  }
  const int width = picture->Width(), height = picture->Height();
  if (width <= 0 || height <= 0) throw Exception("PDF: empty picture");
  const bool four = picture->PixelFormat() == pf32bit;
  bool translucent = false;
  for (int y = 0; four && y < height && !translucent; ++y) {
    const uint8_t* row = picture->ScanLine(y);
    for (int x = 0; x < width; ++x)
      if (row[x * 4 + 3] != 255) {
        translucent = true;
        break;
      }
  }
  const std::function<void(const void*, size_t)> put = [this](const void* d, size_t n) { Put(d, n); };
  // A stream of rows deflated as they go; its length object follows it.
  auto stream = [&](const std::string& dictionary, int channels, bool alpha) {
    const int object = NewObject();
    // The compressed size is unknown when the dictionary is written, so it names the next object
    // for it. No other number may be taken until the NewObject call after the stream.
    const int length = object + 1;
    Put(std::to_string(object) + " 0 obj\n<< " + dictionary + " /Width " + std::to_string(width) + " /Height " +
        std::to_string(height) + " /BitsPerComponent 8 /Filter /FlateDecode /Length " + Ref(length) +
        " >>\nstream\n");
    TDeflater deflater(put);
    std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(channels));
    // step walks the source pixels, channels sizes the output row. Source pixels are stored blue
    // first, while the PDF wants red first.
    const int step = four ? 4 : 3;
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = picture->ScanLine(y);
      uint8_t* out = row.data();
      for (int x = 0; x < width; ++x, in += step)
        if (alpha) {
          *out++ = in[3];
        } else {
          *out++ = in[2], *out++ = in[1], *out++ = in[0];
        }
      deflater.Feed(row.data(), row.size(), y == height - 1);
    }
    Put("\nendstream\nendobj\n");
    NewObject();
    Put(std::to_string(length) + " 0 obj\n" + std::to_string(deflater.Written()) + "\nendobj\n");
    return object;
  };
  int mask = 0;
  // The mask goes first because the image's dictionary names it. On a translucent first page the
  // mask is 2, its length 3, the image 4 and its length 5.
  if (translucent) mask = stream("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray", 1, true);
  const int image = stream(std::string("/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB") +
                               (mask != 0 ? " /SMask " + Ref(mask) : std::string()),
                           3, false);
  PutPage(image, width, height, dpi);
}

void TPdfWriter::PutPage(int image, int width, int height, double dpi) {
  // Written as a negation so that NaN also falls back to 72.
  if (!(dpi > 0)) dpi = 72;
  const std::string w = Number(width * 72.0 / dpi), h = Number(height * 72.0 / dpi);
  // An image is drawn into a unit square, which the matrix stretches over the page: 3000 pixels at
  // 300 dpi become 720 points.
  const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
  const int contents = NewObject();
  Put(std::to_string(contents) + " 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
      "endstream\nendobj\n");
  const int page = NewObject();
  Put(std::to_string(page) + " 0 obj\n<< /Type /Page /Parent " + Ref(pagesObject_) + " /MediaBox [0 0 " + w + " " + h +
      "] /Resources << /XObject << /Im0 " + Ref(image) + " >> >> /Contents " + Ref(contents) + " >>\nendobj\n");
  pages_.push_back(page);
}

void TPdfWriter::Finish() {
  if (finished_) return;
  if (pages_.empty()) throw Exception("PDF: a document needs a page");
  // The number was reserved by the constructor; its true place is known only now that all pages
  // are listed.
  offsets_[static_cast<size_t>(pagesObject_) - 1] = position_;
  std::string kids;
  for (const int page : pages_) kids += (kids.empty() ? "" : " ") + Ref(page);
  Put(std::to_string(pagesObject_) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
      std::to_string(pages_.size()) + " >>\nendobj\n");
  const int catalog = NewObject();
  Put(std::to_string(catalog) + " 0 obj\n<< /Type /Catalog /Pages " + Ref(pagesObject_) + " >>\nendobj\n");
  const uint64_t xref = position_;
  // The count includes object 0, the free entry. A document of one JPEG page has five objects and
  // so says 6.
  std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (const uint64_t offset : offsets_) {
    // Each entry must be exactly 20 bytes, including the space and newline, because readers find
    // object n by multiplication.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + Ref(catalog) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  Put(table);
  // Set after the trailer is out, so a further call writes nothing.
  finished_ = true;
}

}  // namespace kavlo
