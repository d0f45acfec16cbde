// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory picture every part of the program exchanges.
//
// Rows are stored top-down; row y starts at ScanLine(y) and every row is padded to a multiple of
// 4 bytes. Layouts: pf1bit/pf4bit/pf8bit palette indices (most significant bits first),
// pf15bit little-endian words x-RRRRR-GGGGG-BBBBB, pf16bit RRRRR-GGGGGG-BBBBB, pf24bit B,G,R,
// pf32bit B,G,R and a fourth byte. A bitmap owns its pixels; distinct bitmaps share nothing and
// may be used on different threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavlo {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// The largest picture any bitmap may hold, in pixels.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;

// Releases pixel memory: a private mapping of the given length, or a malloc block when 0.
struct TPixelBufferDeleter {
  size_t mapped = 0;
  void operator()(uint8_t* p) const noexcept;
};

class TBitmap {
 public:
  TBitmap() = default;
  virtual ~TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  // Moves carry size, format, palette and pixels; the OS/2 mark stays with each object.
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size keeps the pixels of the overlapping top-left area; new pixels are 0.
  // Throws Exception("Not enough memory") for more than kMaxPicturePixels pixels, a negative
  // side, or a failed allocation; the bitmap is then unchanged.
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  void SetSize(int width, int height);
  bool Empty() const { return width_ == 0 || height_ == 0; }

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels present. pfDevice and pfCustom are stored as pf24bit.
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return BitsPerPixel(format_); }
  static int BitsPerPixel(TPixelFormat format);
  static size_t StrideFor(int width, TPixelFormat format);
  size_t RowBytes() const { return stride_; }

  // Row y, 0 being the top row. Throws Exception("Scan line index out of range") outside.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  // All rows, top row first, RowBytes() apart; null when empty.
  uint8_t* Bits() { return data_.get(); }
  const uint8_t* Bits() const { return data_.get(); }

  // Palette of pf1bit/pf4bit/pf8bit pictures (at most 256 entries; the fourth byte unused).
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  void SetPalette(std::vector<TRGBQuad> palette);

  // An independent deep copy of size, format, palette and pixels (not the OS/2 mark).
  void Assign(const TBitmap& source);
  // Takes over source's size, format, palette and pixels without copying; source becomes empty.
  void TakeOver(TBitmap& source) noexcept;
  // Copies source onto this picture at (0,0), converting to this picture's format.
  void Draw(const TBitmap& source);
  // Nearest-neighbour stretch of the whole source onto the area (0,0)-(width,height) of this
  // picture, converting to this picture's format. Column j takes source column
  // (2j+1)*Ws div 2*width, and rows alike.
  void StretchDraw(int width, int height, const TBitmap& source);

  // Generic pixel access as 0xAARRGGBB (A is the fourth byte of pf32bit, else 0).
  uint32_t PixelBGRA(int x, int y) const;
  void SetPixelBGRA(int x, int y, uint32_t bgra);

  // Set by the bitmap-file reader when this very object was read from an OS/2 file.
  bool OS2Format() const { return os2_; }
  void SetOS2Format(bool os2) { os2_ = os2; }

  // Decodes count pixels of row y starting at column x0 into 0xAARRGGBB values.
  void DecodeRow(int y, int x0, int count, uint32_t* out) const;
  // Encodes count 0xAARRGGBB values into row y starting at column x0.
  void EncodeRow(int y, int x0, int count, const uint32_t* in);

 private:
  using Buffer = std::unique_ptr<uint8_t, TPixelBufferDeleter>;
  static Buffer Allocate(int width, int height, TPixelFormat format, size_t* stride);
  uint8_t NearestIndex(uint32_t bgra) const;

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  size_t stride_ = 0;
  Buffer data_;
  std::vector<TRGBQuad> palette_;
  bool os2_ = false;
};

}  // namespace kavlo
