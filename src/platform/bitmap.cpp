// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/exception.h"

namespace kavlo {

namespace {

// Stores pictures as zeroed, top-down rows in one block and converts pixels between palette,
// 15/16-bit, 24-bit and 32-bit layouts. Size changes, copies and format changes build a new buffer
// first and replace the members afterwards, so a failed allocation leaves the bitmap as it was.
// Conversions run row by row through DecodeRow and EncodeRow with 32-bit BGRA values in between,
// while matching layouts take shortcuts that copy the stored bytes or indices. Palette targets
// pick colours through NearestIndex, so their palette must be set before pixels are encoded.
constexpr size_t kHugePage = size_t{2} << 20;

TPixelFormat Normalize(TPixelFormat f) { return (f == pfDevice || f == pfCustom) ? pf24bit : f; }

bool IsPaletteFormat(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

// Palette index of pixel x in a row of a palette format (most significant bits first).
inline unsigned IndexAt(const uint8_t* row, int x, TPixelFormat f) {
  // Pixel 0 sits in the top bit. For x = 10 the byte is row[1] and the shift is 7 - 2 = 5.
  if (f == pf1bit) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  if (f == pf4bit) return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
  return row[x];
}

// Stores an index that fits the format; the neighbouring pixels of the byte are kept.
inline void PutIndex(uint8_t* row, int x, TPixelFormat f, unsigned idx) {
  // The write is a read-modify-write of a shared byte, so two threads must not store neighbouring
  // 1- or 4-bit pixels of one row at once.
  if (f == pf1bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    if (idx & 1u) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
  } else if (f == pf4bit) {
    uint8_t& byte = row[x >> 1];
    const uint8_t v = static_cast<uint8_t>(idx & 0x0Fu);
    // Even columns live in the high half: storing 5 at x = 2 turns 0xAB in row[1] into 0x5B, and
    // at x = 3 into 0xA5.
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | (v << 4));
  } else {
    row[x] = static_cast<uint8_t>(idx);
  }
}

// The reserved byte is left out, so palette colours decode with a zero fourth byte.
uint32_t QuadToBGRA(const TRGBQuad& q) {
  return uint32_t{q.rgbBlue} | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16);
}

// Widening repeats the top bits into the low bits: 0x1F -> 0xFF, 0x3F -> 0xFF.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// 0x20 gives 0x80 | 0x02 = 0x82. Shifting right by 2 returns the original 6 bits, so a 16-bit
// pixel survives decoding and encoding unchanged.
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

std::vector<TRGBQuad> DefaultPalette(TPixelFormat f) {
  std::vector<TRGBQuad> pal;
  if (f == pf1bit) {
    pal = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  } else if (f == pf4bit) {
    static const uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                       {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The table is written red, green, blue, while TRGBQuad starts with blue, hence the reversed
    // subscripts.
    for (auto& c : vga) pal.push_back(TRGBQuad{c[2], c[1], c[0], 0});
  } else if (f == pf8bit) {
    // 3-3-2 colour cube.
    for (int i = 0; i < 256; ++i) {
      // Levels are spread over 0..255: index 0x6D splits into 3, 3 and 1, giving red and green 3 *
      // 255 / 7 = 109 and blue 85.
      uint8_t r = static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7);
      uint8_t g = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
      uint8_t b = static_cast<uint8_t>((i & 3) * 255 / 3);
      pal.push_back(TRGBQuad{b, g, r, 0});
    }
  }
  return pal;
}

}  // namespace

void TPixelBufferDeleter::operator()(uint8_t* p) const noexcept {
  // The length must be the one still mapped after Allocate trimmed the region, or part of it would
  // leak or foreign pages would be unmapped.
  if (mapped) ::munmap(p, mapped);
  else std::free(p);
}

TBitmap::TBitmap(TBitmap&& other) noexcept { TakeOver(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) TakeOver(other);
  return *this;
}

// Gives storage bits, not colour bits: pf15bit counts as 16 because its pixels fill whole words.
int TBitmap::BitsPerPixel(TPixelFormat format) {
  switch (Normalize(format)) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf32bit: return 32;
    default: return 24;
  }
}

// Rounds the row up to whole 32-bit units. Five 24-bit pixels are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes with one byte of padding. The casts come before the multiplication so that a
// wide row does not overflow int.
size_t TBitmap::StrideFor(int width, TPixelFormat format) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(BitsPerPixel(format)) + 31) / 32) * 4;
}

// Returns zeroed memory and writes the row length through stride. SetSize relies on the zeroes for
// pixels that newly appear.
TBitmap::Buffer TBitmap::Allocate(int width, int height, TPixelFormat format, size_t* stride) {
  // The product is taken in 64 bits because two large int sides would overflow. Negative sides are
  // refused here, before StrideFor casts the width to an unsigned type.
  if (width < 0 || height < 0 || int64_t{width} * int64_t{height} > kMaxPicturePixels)
    throw Exception("Not enough memory");
  *stride = StrideFor(width, format);
  // An empty side yields a null buffer, yet the stride is already set: a 10 by 0 picture still has
  // a valid row length.
  if (width == 0 || height == 0) return Buffer();
  const size_t bytes = static_cast<size_t>(height) * *stride;
  if (bytes >= kHugePage) {
    // Photos are tens of megabytes: a private mapping aligned to 2 MiB and marked for huge pages
    // arrives zeroed and costs one page fault per 2 MiB instead of one per 4 KiB on first touch.
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // mmap only promises page alignment, so 2 MiB extra is requested to leave room for an aligned
    // start.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw Exception("Not enough memory");
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next 2 MiB boundary: a start of 0x201000 becomes 0x400000. The 0x1FF000
    // bytes in front and the 0x1000 left behind the block are then given back.
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t tail = aligned + length;
    if (start + length + kHugePage > tail) ::munmap(reinterpret_cast<void*>(tail), start + length + kHugePage - tail);
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    // The deleter keeps the rounded length rather than the byte count, since that is what remains
    // mapped. The calloc path leaves it 0, which selects free.
    return Buffer(reinterpret_cast<uint8_t*>(aligned), TPixelBufferDeleter{length});
  }
  auto* p = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!p) throw Exception("Not enough memory");
  return Buffer(p);
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  size_t stride = 0;
  // Allocated before a member changes, so an exception here leaves size and pixels intact.
  Buffer data = Allocate(width, height, format_, &stride);
  if (data && data_) {
    // Only the pixels of the overlapping area are carried over; the old row padding is not, so
    // pixels that appear when the picture widens read as 0 whatever the padding held.
    const size_t bits = static_cast<size_t>(std::min(width, width_)) * BitsPerPixel();
    const size_t fullBytes = bits / 8;
    const unsigned restBits = static_cast<unsigned>(bits % 8);
    const int rows = std::min(height, height_);
    for (int y = 0; y < rows; ++y) {
      uint8_t* dst = data.get() + static_cast<size_t>(y) * stride;
      const uint8_t* src = data_.get() + static_cast<size_t>(y) * stride_;
      std::memcpy(dst, src, fullBytes);
      // Keeps just the valid top bits of the last shared byte. With 10 one-bit pixels, fullBytes
      // is 1 and restBits is 2, so the mask's low byte is 0xC0.
      if (restBits) dst[fullBytes] = static_cast<uint8_t>(src[fullBytes] & (0xFF00u >> restBits));
    }
  }
  width_ = width;
  height_ = height;
  stride_ = stride;
  data_ = std::move(data);
}

uint8_t* TBitmap::ScanLine(int y) {
  // The null test matters beyond the range test: a picture of width 0 can have a nonzero height
  // and still own no memory.
  if (y < 0 || y >= height_ || !data_) throw Exception("Scan line index out of range");
  return data_.get() + static_cast<size_t>(y) * stride_;
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_ || !data_) throw Exception("Scan line index out of range");
  return data_.get() + static_cast<size_t>(y) * stride_;
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette) {
  // Entries past 256 are dropped because no index of up to 8 bits can name them.
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  size_t stride = 0;
  Buffer data = Allocate(source.width_, source.height_, source.format_, &stride);
  // Both buffers have the same width and format and therefore the same stride, so the block is
  // copied at once, padding included.
  if (data) std::memcpy(data.get(), source.data_.get(), stride * static_cast<size_t>(source.height_));
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  stride_ = stride;
  data_ = std::move(data);
  palette_ = source.palette_;
}

void TBitmap::TakeOver(TBitmap& source) noexcept {
  // Without this, the clean-up at the end would empty the very object that was meant to keep the
  // picture.
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  stride_ = source.stride_;
  data_ = std::move(source.data_);
  palette_ = std::move(source.palette_);
  source.width_ = source.height_ = 0;
  // The source keeps its format, so it remains a usable empty bitmap that can be sized again.
  source.stride_ = StrideFor(0, source.format_);
  source.palette_.clear();
}

void TBitmap::DecodeRow(int y, int x0, int count, uint32_t* out) const {
  // Written as a subtraction because x0 + count could overflow int. An x0 beyond the width makes
  // the right side negative, which refuses even a count of 0. The row is checked by ScanLine.
  if (x0 < 0 || count < 0 || count > width_ - x0) throw Exception("Pixel index out of range");
  const uint8_t* row = ScanLine(y);
  const size_t palSize = palette_.size();
  // An index past the palette decodes as black instead of reading outside the vector.
  auto lookup = [&](unsigned idx) -> uint32_t { return idx < palSize ? QuadToBGRA(palette_[idx]) : 0u; };
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    switch (format_) {
      case pf1bit: out[i] = lookup((row[x >> 3] >> (7 - (x & 7))) & 1u); break;
      case pf4bit: out[i] = lookup((x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4)); break;
      case pf8bit: out[i] = lookup(row[x]); break;
      case pf15bit: {
        uint32_t w = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
        // The top bit of the word is ignored: 0x7C00 has red 31 and decodes to 0x00FF0000.
        out[i] = Widen5(w & 31) | (Widen5((w >> 5) & 31) << 8) | (Widen5((w >> 10) & 31) << 16);
        break;
      }
      case pf16bit: {
        uint32_t w = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
        out[i] = Widen5(w & 31) | (Widen6((w >> 5) & 63) << 8) | (Widen5((w >> 11) & 31) << 16);
        break;
      }
      case pf32bit: {
        const uint8_t* p = row + 4 * x;
        out[i] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        break;
      }
      default: {
        const uint8_t* p = row + 3 * x;
        out[i] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        break;
      }
    }
  }
}

// Finds the entry with the smallest squared distance over blue, green and red. Ties go to the
// lowest index, and an empty palette gives 0.
uint8_t TBitmap::NearestIndex(uint32_t bgra) const {
  int best = 0;
  // Larger than any real distance, which is at most 3 * 255 * 255 = 195075, so the first entry is
  // accepted.
  int bestDist = 1 << 30;
  const int b = bgra & 0xFF, g = (bgra >> 8) & 0xFF, r = (bgra >> 16) & 0xFF;
  // Only the entries an index of this format can name are candidates (a 4-bit picture may carry a
  // longer palette).
  size_t usable = palette_.size();
  if (IsPaletteFormat(format_)) usable = std::min(usable, size_t{1} << BitsPerPixel());
  for (size_t i = 0; i < usable; ++i) {
    const int db = b - palette_[i].rgbBlue, dg = g - palette_[i].rgbGreen, dr = r - palette_[i].rgbRed;
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

void TBitmap::EncodeRow(int y, int x0, int count, const uint32_t* in) {
  if (x0 < 0 || count < 0 || count > width_ - x0) throw Exception("Pixel index out of range");
  uint8_t* row = ScanLine(y);
  uint32_t lastColour = 0;
  uint8_t lastIndex = 0;
  bool haveLast = false;
  // Remembers the last colour, so a run of equal pixels costs one palette search. The fourth byte
  // is masked off first because it plays no part in the match.
  auto index = [&](uint32_t c) -> uint8_t {
    c &= 0xFFFFFF;
    // haveLast is needed because the initial lastColour of 0 is also a real colour, black.
    if (!haveLast || c != lastColour) {
      lastColour = c;
      lastIndex = NearestIndex(c);
      haveLast = true;
    }
    return lastIndex;
  };
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    const uint32_t c = in[i];
    const uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
    switch (format_) {
      case pf1bit:
      case pf4bit:
      case pf8bit: PutIndex(row, x, format_, index(c)); break;
      case pf15bit: {
        // Low bits are cut, not rounded: 0x87 becomes 16 and decodes as 0x84. The unused top bit
        // is written as 0.
        uint32_t w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        row[2 * x] = static_cast<uint8_t>(w);
        row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        break;
      }
      case pf16bit: {
        uint32_t w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        row[2 * x] = static_cast<uint8_t>(w);
        row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        break;
      }
      case pf32bit: {
        uint8_t* p = row + 4 * x;
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(c >> 24);
        break;
      }
      default: {
        uint8_t* p = row + 3 * x;
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
      }
    }
  }
}

uint32_t TBitmap::PixelBGRA(int x, int y) const {
  if (x < 0 || x >= width_) throw Exception("Pixel index out of range");
  uint32_t v = 0;
  DecodeRow(y, x, 1, &v);
  return v;
}

void TBitmap::SetPixelBGRA(int x, int y, uint32_t bgra) {
  if (x < 0 || x >= width_) throw Exception("Pixel index out of range");
  EncodeRow(y, x, 1, &bgra);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  format = Normalize(format);
  if (format == format_) {
    // A palette picture without colours would decode as black throughout, so it receives the
    // default set even when the format stays.
    if (IsPaletteFormat(format) && palette_.empty()) palette_ = DefaultPalette(format);
    return;
  }
  // The work happens in a separate bitmap, so an exception during conversion leaves this one
  // untouched.
  TBitmap converted;
  converted.format_ = format;
  const int targetColours = IsPaletteFormat(format) ? (1 << BitsPerPixel(format)) : 0;
  if (IsPaletteFormat(format)) {
    // The old palette is kept when the target can index all of it: 16 entries survive a change
    // from 8 to 4 bits, while 17 lead to the default palette and colour matching.
    converted.palette_ = (IsPaletteFormat(format_) && !palette_.empty() &&
                          palette_.size() <= static_cast<size_t>(targetColours))
                             ? palette_
                             : DefaultPalette(format);
  }
  converted.SetSize(width_, height_);
  if (!Empty()) {
    if (IsPaletteFormat(format) && IsPaletteFormat(format_) && converted.palette_ == palette_) {
      // The palette fits: carry the indices over unchanged. An index past the palette reads as
      // black, and the target may not be able to hold it, so it becomes the entry nearest black.
      const unsigned palSize = static_cast<unsigned>(palette_.size());
      // For example, index 200 with a 16-entry palette would be cut to 8 by PutIndex in a 4-bit
      // target and show an unrelated colour.
      const unsigned blackIndex = converted.NearestIndex(0);
      for (int y = 0; y < height_; ++y) {
        const uint8_t* src = ScanLine(y);
        uint8_t* dst = converted.ScanLine(y);
        for (int x = 0; x < width_; ++x) {
          const unsigned idx = IndexAt(src, x, format_);
          PutIndex(dst, x, format, idx < palSize ? idx : blackIndex);
        }
      }
    } else {
      converted.Draw(*this);
    }
  }
  // Taken over member by member from here on, with nothing left that can throw.
  width_ = converted.width_;
  height_ = converted.height_;
  format_ = converted.format_;
  stride_ = converted.stride_;
  data_ = std::move(converted.data_);
  palette_ = std::move(converted.palette_);
}

void TBitmap::Draw(const TBitmap& source) {
  if (&source == this) return;
  const int w = std::min(width_, source.width_);
  const int h = std::min(height_, source.height_);
  if (w <= 0 || h <= 0) return;
  // Equal formats are not enough for palette pictures, since the same index may stand for
  // different colours.
  const bool sameLayout = source.format_ == format_ && (!IsPaletteFormat(format_) || source.palette_ == palette_);
  if (sameLayout && BitsPerPixel() >= 8) {
    // Counts the overlapping pixels, not the stride, so pixels of this picture to the right of the
    // source stay as they were.
    const size_t bytes = static_cast<size_t>(w) * (BitsPerPixel() / 8);
    for (int y = 0; y < h; ++y) std::memcpy(ScanLine(y), source.ScanLine(y), bytes);
    return;
  }
  if (sameLayout) {
    // 1- and 4-bit pictures with one palette: the indices stay as they are.
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = source.ScanLine(y);
      uint8_t* d = ScanLine(y);
      // Goes pixel by pixel because the overlap may end inside a byte whose remaining pixels must
      // be kept.
      for (int x = 0; x < w; ++x) PutIndex(d, x, format_, IndexAt(s, x, format_));
    }
    return;
  }
  if (format_ == pf24bit && source.format_ == pf32bit) {
    // The common narrowing: drop the fourth byte.
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = source.ScanLine(y);
      uint8_t* d = ScanLine(y);
      for (int x = 0; x < w; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
    return;
  }
  // Remaining pairs of formats pass through one row of BGRA values, reused for each row.
  std::vector<uint32_t> buf(static_cast<size_t>(w));
  const bool keepFourth = format_ == pf32bit && source.format_ == pf32bit;
  for (int y = 0; y < h; ++y) {
    source.DecodeRow(y, 0, w, buf.data());
    if (!keepFourth)
      for (auto& c : buf) c &= 0xFFFFFF;
    EncodeRow(y, 0, w, buf.data());
  }
}

void TBitmap::StretchDraw(int width, int height, const TBitmap& source) {
  if (&source == this || source.Empty() || width <= 0 || height <= 0) return;
  const int64_t ws = source.width_, hs = source.height_;
  // The drawn area is clipped to this picture, while the scale below still uses the requested
  // width and height, so an oversized target shows the top-left part of the stretch.
  const int w = std::min(width, width_);
  const int h = std::min(height, height_);
  if (w <= 0 || h <= 0) return;
  std::vector<int> cols(static_cast<size_t>(w));
  // Samples at pixel centres: 4 source columns onto 2 give 4 / 4 = 1 and 12 / 4 = 3. Since 2j + 1
  // is less than 2 * width, the result stays below the source width.
  for (int j = 0; j < w; ++j) cols[j] = static_cast<int>(((2 * int64_t{j} + 1) * ws) / (2 * int64_t{width}));
  // One layout (and one palette): pixels are copied as they are stored, never re-encoded.
  const bool same = source.format_ == format_ && (!IsPaletteFormat(format_) || source.palette_ == palette_);
  // Becomes 0 for 1- and 4-bit pictures, which selects the index-by-index case in the switch.
  const int bytesPerPixel = BitsPerPixel() / 8;
  std::vector<uint32_t> srcRow, dstRow;
  if (!same) {
    // Holds a full source row, because cols may refer to any column of it.
    srcRow.resize(static_cast<size_t>(ws));
    dstRow.resize(static_cast<size_t>(w));
  }
  // Remembers which source row srcRow holds; -1 matches no row. When 2 rows stretch to 4, sy runs
  // 0, 0, 1, 1 and two decodes suffice.
  int lastSy = -1;
  for (int i = 0; i < h; ++i) {
    const int sy = static_cast<int>(((2 * int64_t{i} + 1) * hs) / (2 * int64_t{height}));
    if (same) {
      const uint8_t* s = source.ScanLine(sy);
      uint8_t* d = ScanLine(i);
      switch (bytesPerPixel) {
        case 0:
          for (int j = 0; j < w; ++j) PutIndex(d, j, format_, IndexAt(s, cols[j], format_));
          break;
        case 1:
          for (int j = 0; j < w; ++j) d[j] = s[cols[j]];
          break;
        case 2:
          for (int j = 0; j < w; ++j, d += 2) std::memcpy(d, s + 2 * static_cast<size_t>(cols[j]), 2);
          break;
        case 3:
          for (int j = 0; j < w; ++j, d += 3) {
            const uint8_t* p = s + 3 * static_cast<size_t>(cols[j]);
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
          }
          break;
        default:
          for (int j = 0; j < w; ++j, d += 4) std::memcpy(d, s + 4 * static_cast<size_t>(cols[j]), 4);
          break;
      }
      continue;
    }
    if (sy != lastSy) {
      source.DecodeRow(sy, 0, static_cast<int>(ws), srcRow.data());
      lastSy = sy;
    }
    const bool keepFourth = format_ == pf32bit && source.format_ == pf32bit;
    for (int j = 0; j < w; ++j) dstRow[j] = keepFourth ? srcRow[cols[j]] : (srcRow[cols[j]] & 0xFFFFFF);
    EncodeRow(i, 0, w, dstRow.data());
  }
}

}  // namespace kavlo
