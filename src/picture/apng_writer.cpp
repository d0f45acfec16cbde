// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/apng_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>

#include "picture/frame_sequence.h"
#include "picture/zupng.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Builds an animated PNG in memory from frames that the PNG encoder compresses one at a time. Add
// reduces a frame to the rectangle that changed, has it encoded, lets Split take the result apart
// and appends the compressed data to body_ behind an fcTL chunk. The first frame also supplies the
// file's head. Finish puts head, frame count and body together; it comes last and once, as it
// empties body_.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kSignatureSize = 8;

// CRC-32 as PNG defines it, over a chunk's type and data. The table is built on the first call and
// shared afterwards.
uint32_t Crc(const char* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
}
void Be16(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}
// The cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed. The
// caller must make sure that four bytes follow at.
uint32_t ReadBe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

void AppendChunk(std::string& out, const char* type, const char* data, size_t size) {
  // PNG limits a chunk length to 31 bits; testing before the cast also keeps a larger size from
  // being cut to 32 bits.
  if (size > 0x7FFFFFFFu) throw Exception("APNG: frame too large for the format");
  Be32(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.append(type, 4);
  out.append(data, size);
  Be32(out, Crc(out.data() + typeAt, size + 4));
}

// The chunks of a PNG our encoder made: every chunk before the first IDAT (IHDR and the
// metadata) whole, and the IDAT data joined.
struct TEncoded {
  std::string Head;  // signature, IHDR and the chunks up to the first IDAT, as written
  // Offset in Head just behind the IHDR, where Finish inserts the acTL chunk.
  size_t IhdrEnd = 0;
  std::string Data;  // the zlib stream of the IDAT chunks
};

TEncoded Split(const std::string& png) {
  TEncoded e;
  if (png.size() < kSignatureSize || png.compare(0, kSignatureSize, kSignature, kSignatureSize) != 0)
    throw Exception("APNG: the PNG encoder gave no PNG");
  size_t at = kSignatureSize;
  bool inData = false;
  while (at + 12 <= png.size()) {
    const uint32_t length = ReadBe32(png, at);
    if (length > png.size() - at - 12) throw Exception("APNG: the PNG encoder gave a cut chunk");
    const std::string type = png.substr(at + 4, 4);
    // Data plus four bytes each for length, type and CRC. Chunks for Head are copied with all of
    // these, so their CRCs stay valid.
    const size_t whole = size_t{length} + 12;
    if (type == "IDAT") {
      inData = true;
      e.Data.append(png, at + 8, length);
    } else if (type == "IEND") {
      break;
    } else if (!inData) {
      if (e.Head.empty()) e.Head.assign(png, 0, kSignatureSize);
      e.Head.append(png, at, whole);
      if (type == "IHDR") e.IhdrEnd = e.Head.size();
    }
    at += whole;
  }
  if (e.IhdrEnd == 0 || e.Data.empty()) throw Exception("APNG: the PNG encoder gave no picture");
  return e;
}

// frame as 32 bits with its alpha; a frame of any other format is opaque.
void ToRgba(const TBitmap& frame, TBitmap& out) {
  if (frame.PixelFormat() == pf32bit) {
    out.Assign(frame);
    return;
  }
  TBitmap rgb;
  const TBitmap* source = &frame;
  if (frame.PixelFormat() != pf24bit) {
    rgb.SetSize(frame.Width(), frame.Height());
    rgb.Draw(frame);
    source = &rgb;
  }
  out.SetPixelFormat(pf32bit);
  out.SetSize(frame.Width(), frame.Height());
  for (int y = 0; y < frame.Height(); ++y) {
    const uint8_t* s = source->ScanLine(y);
    uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
}

class TAPNGWriter final : public TAnimationWriter {
 public:
  // A negative loopCount becomes 0. The metadata is kept as a pointer and must stay valid until
  // the first Add.
  TAPNGWriter(int width, int height, int loopCount, const TSaveRequest& request)
      : width_(width), height_(height), plays_(std::max(loopCount, 0)), metadata_(request.Metadata) {
    if (width <= 0 || height <= 0) throw Exception("APNG: empty frame");
  }

  void Add(const TBitmap& frame, int durationMs) override {
    if (frame.Width() != width_ || frame.Height() != height_) throw Exception("APNG: frames differ in size");
    TBitmap rgba;
    ToRgba(frame, rgba);
    int left = 0, top = 0, right = width_, bottom = height_;
    // The first frame stays whole because it is also the default image, which must fill the
    // canvas. Later ones can be cut down because the fcTL below leaves the previous picture
    // standing and replaces pixels together with their alpha.
    if (frames_ > 0) ChangedRectangle(rgba, left, top, right, bottom);
    const int w = right - left, h = bottom - top;
    TBitmap part;
    const TBitmap* encoded = &rgba;
    if (w != width_ || h != height_) {
      part.SetPixelFormat(pf32bit);
      part.SetSize(w, h);
      for (int y = 0; y < h; ++y)
        std::memcpy(part.ScanLine(y), rgba.ScanLine(top + y) + size_t(left) * 4, size_t(w) * 4);
      encoded = &part;
    }
    // Metadata goes with the first frame alone, since the Head of later ones is dropped. That is
    // also why all frames are encoded from 32 bits: the first IHDR sets depth and colour type for
    // the whole file.
    TEncoded e = Split(TPNGImage::EncodePNG(*encoded, frames_ == 0 ? metadata_ : nullptr));

    std::string fctl;
    // fcTL and fdAT chunks share one running number, and IDAT has none. The first frame's fcTL
    // takes 0, the second frame's fcTL 1 and its first fdAT 2.
    Be32(fctl, sequence_++);
    Be32(fctl, uint32_t(w));
    Be32(fctl, uint32_t(h));
    Be32(fctl, uint32_t(left));
    Be32(fctl, uint32_t(top));
    uint16_t num = 0, den = 0;
    APNGDelay(durationMs, num, den);
    Be16(fctl, num);
    Be16(fctl, den);
    fctl += '\0';  // APNG_DISPOSE_OP_NONE
    fctl += '\0';  // APNG_BLEND_OP_SOURCE
    AppendChunk(body_, "fcTL", fctl.data(), fctl.size());
    if (frames_ == 0) {
      head_ = std::move(e.Head);
      ihdrEnd_ = e.IhdrEnd;
      AppendChunk(body_, "IDAT", e.Data.data(), e.Data.size());
    } else {
      // Chunks of libpng's usual size keep every reader's buffers small.
      constexpr size_t kPiece = 1 << 20;
      for (size_t at = 0; at < e.Data.size(); at += kPiece) {
        std::string fdat;
        Be32(fdat, sequence_++);
        fdat.append(e.Data, at, std::min(kPiece, e.Data.size() - at));
        AppendChunk(body_, "fdAT", fdat.data(), fdat.size());
      }
    }
    // Must follow the encoding, as encoded may point at rgba. The whole frame is kept, not the cut
    // part, for comparison with the next one.
    previous_.TakeOver(rgba);
    ++frames_;
  }

  std::string Finish() override {
    if (frames_ == 0) throw Exception("no frames");
    std::string actl;
    // The count is known only now, yet acTL must stand before the IDAT, so the frames wait in
    // body_ until this point.
    Be32(actl, frames_);
    Be32(actl, plays_);
    std::string file;
    file.reserve(head_.size() + body_.size() + 64);
    file.append(head_, 0, ihdrEnd_);
    AppendChunk(file, "acTL", actl.data(), actl.size());
    file.append(head_, ihdrEnd_, std::string::npos);
    file += body_;
    AppendChunk(file, "IEND", nullptr, 0);
    body_.clear();
    return file;
  }

 private:
  // The smallest rectangle holding every pixel of frame that differs from the frame before
  // (1 x 1 at the corner when none does).
  void ChangedRectangle(const TBitmap& frame, int& left, int& top, int& right, int& bottom) const {
    // Starts inside out so that the first differing row sets all four edges; right stays 0 if no
    // row differs. Differences at (3, 2) and (7, 5) give left 3, top 2, right 8, bottom 6, with
    // right and bottom exclusive.
    left = width_, top = height_, right = 0, bottom = 0;
    for (int y = 0; y < height_; ++y) {
      const uint32_t* a = reinterpret_cast<const uint32_t*>(frame.ScanLine(y));
      const uint32_t* b = reinterpret_cast<const uint32_t*>(previous_.ScanLine(y));
      int first = 0;
      while (first < width_ && a[first] == b[first]) ++first;
      if (first == width_) continue;
      // Needs no lower bound: the pixel at first is known to differ and stops the loop.
      int last = width_ - 1;
      while (a[last] == b[last]) --last;
      left = std::min(left, first);
      right = std::max(right, last + 1);
      top = std::min(top, y);
      bottom = y + 1;
    }
    // PNG has no empty pictures, so an unchanged frame repeats one pixel to carry its delay.
    if (right == 0) left = 0, top = 0, right = 1, bottom = 1;
  }

  int width_, height_;
  uint32_t plays_;
  const TPictureMetadata* metadata_;
  uint32_t frames_ = 0;
  uint32_t sequence_ = 0;
  size_t ihdrEnd_ = 0;
  std::string head_, body_;
  TBitmap previous_;
};

}  // namespace

// Picks the finest unit whose numerator fits 16 bits: milliseconds up to 65535, then hundredths,
// then whole seconds, capped at 65535. 40 ms gives 40/1000, reduced to 1/25; 700000 ms would be
// 70000 hundredths, so it becomes 700/1. Negative values count as 0, which gives 0/1, so the
// denominator is never 0.
void APNGDelay(int durationMs, uint16_t& numerator, uint16_t& denominator) {
  const int64_t ms = std::max(durationMs, 0);
  int64_t num = ms, den = 1000;
  if (ms > 65535) {
    num = (ms + 5) / 10, den = 100;
    if (num > 65535) num = std::min<int64_t>((ms + 500) / 1000, 65535), den = 1;
  }
  const int64_t g = std::gcd(num, den);
  numerator = static_cast<uint16_t>(num / g);
  denominator = static_cast<uint16_t>(den / g);
}

std::unique_ptr<TAnimationWriter> NewAPNGWriter(int width, int height, int loopCount, const TSaveRequest& request) {
  return std::make_unique<TAPNGWriter>(width, height, loopCount, request);
}

}  // namespace kavlo
