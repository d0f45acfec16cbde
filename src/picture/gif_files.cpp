// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/gif_files.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "picture/byte_reader.h"
#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// ---- reading
// Our own reader, as browsers read: giflib refuses minimum code sizes past 8 and files without a
// colour table, both of which viewers show. Stages: header and logical screen -> records, each
// extension read for what a frame needs (graphic control, the NETSCAPE loop) -> image
// descriptor, colour table and minimum code size -> size cap and a data check -> the LZW data
// decoded row by row into the picture.
//  - Minimum code sizes 1..11 (codes of up to 12 bits); a full code table stays in use until a
//    clear code comes (a "deferred clear"); the first code after a clear must be a literal.
//  - No colour table at all: a grey ramp over the code size's literals (black to white), as
//    ImageMagick reads such files. Indices past the table are opaque black.
//  - A frame whose data ends before its last pixel, or a file that ends inside a record, fails;
//    a file that ends after a whole frame without its trailer ends there.

// An LZW code is at least 2 bits and stands for at most 4096 pixels, so a byte of data can never
// give more than 16384 pixels: a frame larger than that times the bytes left cannot be whole.
constexpr uint64_t kMaxPixelsPerByte = 16384;
constexpr int kMaxCodes = 4096;

enum { kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B };
enum { kGraphicControl = 0xF9, kApplication = 0xFF };
enum { kDisposeNone = 0, kDisposeKeep = 1, kDisposeBackground = 2, kDisposePrevious = 3 };

struct TGifFrameInfo {
  int Disposal = kDisposeNone;
  int DelayMs = 0;
  int Transparent = -1;
};

struct TGifRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The colour of every index a frame's codes can give, as the picture's BGRA pixel.
using TGifColours = std::vector<std::array<uint8_t, 4>>;

class TGifDecoder {
 public:
  TGifDecoder(const uint8_t* data, size_t size) : in_(data, size) {
    enum { Signature = 0, Width = 6, Height = 8, Flags = 10, HeaderSize = 13 };
    if (size < HeaderSize || std::memcmp(data, "GIF", 3) != 0) throw Exception("GIF: damaged file");
    ScreenWidth = LE16(data + Width);
    ScreenHeight = LE16(data + Height);
    in_.Seek(HeaderSize);
    const uint8_t flags = data[Flags];
    if (flags & 0x80) ReadTable(global_, 2 << (flags & 7));
  }

  int ScreenWidth = 0, ScreenHeight = 0;
  TGifRect Image;
  bool Interlaced = false;
  TGifColours Colours;
  int MinCodeSize = 0;

  size_t Remaining() const { return in_.Remaining(); }

  // Reads the records up to the next image descriptor, its colour table and code size; false at
  // the trailer, or where the data ends after a whole frame.
  bool NextImage(TGifFrameInfo& info, int* loopCount, bool* looped) {
    info = {};
    for (;;) {
      if (in_.AtEnd() && framesSeen_ > 0) return false;
      const uint8_t type = in_.U8();
      if (type == kTrailer) return false;
      if (type == kExtension) {
        ReadExtension(info, loopCount, looped);
        continue;
      }
      if (type != kImage) throw Exception("GIF: damaged file");
      enum { Left = 0, Top = 2, Width = 4, Height = 6, Flags = 8, DescriptorSize = 9 };
      uint8_t d[DescriptorSize];
      in_.Read(d, sizeof d);
      Image = {LE16(d + Left), LE16(d + Top), LE16(d + Width), LE16(d + Height)};
      if (Image.Width <= 0 || Image.Height <= 0) throw Exception("GIF: damaged frame");
      Interlaced = (d[Flags] & 0x40) != 0;
      TGifColours local;
      if (d[Flags] & 0x80) ReadTable(local, 2 << (d[Flags] & 7));
      MinCodeSize = in_.U8();
      if (MinCodeSize < 1 || MinCodeSize > 11) throw Exception("GIF: damaged frame");
      const TGifColours& table = !local.empty() ? local : global_;
      const size_t literals = size_t(1) << MinCodeSize;
      Colours.assign(std::max<size_t>(literals, 256), {0, 0, 0, 255});
      if (!table.empty()) {
        std::copy_n(table.begin(), std::min(table.size(), Colours.size()), Colours.begin());
      } else {
        for (size_t i = 0; i < literals; ++i) {
          const uint8_t grey = uint8_t(i * 255 / (literals - 1));
          Colours[i] = {grey, grey, grey, 255};
        }
      }
      ++framesSeen_;
      return true;
    }
  }

  // Passes over the compressed data of the image just described.
  void SkipImageData() {
    for (uint8_t n = in_.U8(); n != 0; n = in_.U8()) in_.Skip(n);
  }

  // Decodes the image just described; putRow(row, indices) gets each row of the frame as the
  // file stores them (interlaced rows in their place).
  template <class TPutRow>
  void DecodeRows(TPutRow putRow) {
    if (uint64_t(Image.Width) * uint64_t(Image.Height) / kMaxPixelsPerByte > in_.Remaining())
      throw Exception("GIF: file cut short");
    const int clear = 1 << MinCodeSize, end = clear + 1;
    for (int i = 0; i < clear; ++i) {
      prefix_[size_t(i)] = -1;
      suffix_[size_t(i)] = uint16_t(i);
      first_[size_t(i)] = uint16_t(i);
    }
    row_.assign(size_t(Image.Width), 0);
    int width = MinCodeSize + 1, next = end + 1, previous = -1;
    uint32_t bits = 0;
    int bitCount = 0, blockLeft = 0, x = 0, rowIndex = 0;
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0, row = 0;
    auto emit = [&](const uint16_t* pixels, int count) {
      while (count > 0 && rowIndex < Image.Height) {
        const int n = std::min(count, Image.Width - x);
        std::copy_n(pixels, n, row_.begin() + x);
        pixels += n, count -= n, x += n;
        if (x == Image.Width) {
          putRow(Interlaced ? row : rowIndex, row_.data());
          x = 0;
          ++rowIndex;
          if (Interlaced) {
            row += kStep[pass];
            while (pass < 3 && row >= Image.Height) row = kStart[++pass];
          }
        }
      }
    };
    while (rowIndex < Image.Height) {
      while (bitCount < width) {
        if (blockLeft == 0) {
          blockLeft = in_.U8();
          // The data ends before the frame's last pixel.
          if (blockLeft == 0) throw Exception("GIF: damaged frame");
        }
        bits |= uint32_t(in_.U8()) << bitCount;
        bitCount += 8;
        --blockLeft;
      }
      const int code = int(bits & ((1u << width) - 1));
      bits >>= width;
      bitCount -= width;
      if (code == clear) {
        width = MinCodeSize + 1;
        next = end + 1;
        previous = -1;
        continue;
      }
      int length = 0;
      int string = code;
      if (code == end) {
        throw Exception("GIF: damaged frame");
      } else if (code >= next) {
        // Only the code about to be made may come before it exists: the previous string and
        // that string's own first pixel.
        if (code != next || previous < 0 || next >= kMaxCodes) throw Exception("GIF: damaged frame");
        stack_[size_t(length++)] = first_[size_t(previous)];
        string = previous;
      }
      // The string, last pixel first, then turned round.
      for (int c = string; c >= 0; c = prefix_[size_t(c)]) stack_[size_t(length++)] = suffix_[size_t(c)];
      std::reverse(stack_.begin(), stack_.begin() + length);
      emit(stack_.data(), length);
      if (previous >= 0 && next < kMaxCodes) {
        prefix_[size_t(next)] = int16_t(previous);
        suffix_[size_t(next)] = stack_[0];
        first_[size_t(next)] = first_[size_t(previous)];
        ++next;
      }
      previous = code;
      if (next == (1 << width) && width < 12) ++width;
    }
    // Codes past the last pixel (the end code among them) are not needed.
    in_.Skip(size_t(blockLeft));
    SkipImageData();
  }

 private:
  void ReadTable(TGifColours& table, int count) {
    table.resize(size_t(count));
    for (auto& c : table) {
      uint8_t rgb[3];
      in_.Read(rgb, 3);
      c = {rgb[2], rgb[1], rgb[0], 255};
    }
  }

  void ReadExtension(TGifFrameInfo& info, int* loopCount, bool* looped) {
    const uint8_t label = in_.U8();
    uint8_t block[256];
    const uint8_t n = in_.U8();
    if (n == 0) return;  // no data blocks at all
    in_.Read(block, n);
    if (label == kGraphicControl && n >= 4) {
      info.Disposal = (block[0] >> 2) & 7;
      info.DelayMs = LE16(block + 1) * 10;
      info.Transparent = (block[0] & 1) ? block[3] : -1;
    }
    uint8_t sub = in_.U8();
    if (label == kApplication && n == 11 && loopCount != nullptr &&
        (std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0) && sub >= 3) {
      uint8_t loop[255];
      in_.Read(loop, sub);
      if (loop[0] == 1) {
        *loopCount = LE16(loop + 1);
        *looped = true;
      }
      sub = in_.U8();
    }
    for (; sub != 0; sub = in_.U8()) in_.Skip(sub);
  }

  TByteReader in_;
  TGifColours global_;
  int framesSeen_ = 0;
  std::array<int16_t, kMaxCodes> prefix_{};
  std::array<uint16_t, kMaxCodes> suffix_{}, first_{};
  std::array<uint16_t, kMaxCodes + 1> stack_{};
  std::vector<uint16_t> row_;
};

// Draws one decoded row onto a 32-bit picture at the frame's place; the transparent index
// leaves the pixel below as it was.
void PutGifRow(TBitmap& picture, const TGifDecoder& gif, int transparent, int row, const uint16_t* indices) {
  uint8_t* p = picture.ScanLine(gif.Image.Top + row) + size_t(gif.Image.Left) * 4;
  for (int x = 0; x < gif.Image.Width; ++x, p += 4) {
    const int index = indices[x];
    // Every index is a literal of the frame's code size, which Colours covers.
    if (index != transparent) std::memcpy(p, gif.Colours[size_t(index)].data(), 4);
  }
}

// Runs a reading step with an end of data told as a file cut short.
template <class TStep>
auto CutShortAsFailure(TStep step) {
  try {
    return step();
  } catch (const TByteReader::EndOfData&) {
    throw Exception("GIF: file cut short");
  }
}

}  // namespace

void LoadGIFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, int64_t maxPixels) {
  CutShortAsFailure([&] {
    TGifDecoder gif(data, size);
    TGifFrameInfo info;
    if (!gif.NextImage(info, nullptr, nullptr)) throw Exception("GIF: no picture in the file");
    const TGifRect& frame = gif.Image;
    const int64_t width = std::max<int64_t>(gif.ScreenWidth, int64_t{frame.Left} + frame.Width);
    const int64_t height = std::max<int64_t>(gif.ScreenHeight, int64_t{frame.Top} + frame.Height);
    CheckPictureSize(width, height, maxPixels);
    TBitmap result;
    result.SetPixelFormat(pf32bit);
    result.SetSize(static_cast<int>(width), static_cast<int>(height));  // transparent black
    const bool alpha = info.Transparent >= 0 || frame.Left > 0 || frame.Top > 0 || frame.Width < width ||
                       frame.Height < height;
    gif.DecodeRows([&](int row, const uint16_t* indices) { PutGifRow(result, gif, info.Transparent, row, indices); });
    if (!alpha) result.SetPixelFormat(pf24bit);
    picture.TakeOver(result);
  });
}

void LoadGIFFile(const std::string& fileName, TBitmap& picture) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadGIFFromBuffer(file.data(), file.size(), picture);
}

namespace {

// ---- animations
// Stages: a first walk over the records counts the frames, finds the loop extension and the
// canvas (the logical screen, widened to every frame's rectangle) without decoding any pixels;
// then each Next() reads the records up to the next frame, applies the previous frame's disposal
// and draws this frame onto the canvas.

class TGifFrames final : public TFrameSequence {
 public:
  TGifFrames(const uint8_t* data, size_t size) : gif_(data, size) {}

  // The walk that counts, over a decoder of its own.
  void Survey(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
    TGifDecoder gif(data, size);
    int64_t width = gif.ScreenWidth, height = gif.ScreenHeight;
    int loopCount = 0;
    bool looped = false;
    TGifFrameInfo info;
    while (gif.NextImage(info, &loopCount, &looped)) {
      width = std::max<int64_t>(width, int64_t{gif.Image.Left} + gif.Image.Width);
      height = std::max<int64_t>(height, int64_t{gif.Image.Top} + gif.Image.Height);
      if (++FrameCount > maxFrames) throw Exception("GIF: too many frames");
      gif.SkipImageData();
    }
    if (FrameCount == 0) throw Exception("GIF: no picture in the file");
    CheckPictureSize(width, height, maxPixels / kFramesHeldAtOnce);
    Width = static_cast<int>(width);
    Height = static_cast<int>(height);
    // NETSCAPE n repeats n times after the first play; no loop extension: the animation plays once.
    LoopCount = !looped ? 1 : loopCount == 0 ? 0 : loopCount + 1;
    canvas_.SetPixelFormat(pf32bit);
    canvas_.SetSize(Width, Height);  // transparent black
  }

  bool Next(TBitmap& frame, int& durationMs) override {
    return CutShortAsFailure([&] { return ReadNext(frame, durationMs); });
  }

 private:
  bool ReadNext(TBitmap& frame, int& durationMs) {
    TGifFrameInfo info;
    if (given_ >= FrameCount || !gif_.NextImage(info, nullptr, nullptr)) return false;
    const TGifRect rect = gif_.Image;
    if (int64_t{rect.Left} + rect.Width > Width || int64_t{rect.Top} + rect.Height > Height)
      throw Exception("GIF: damaged frame");
    // What the frame before asked to be done with its rectangle once shown.
    if (previousDisposal_ == kDisposeBackground) {
      FillRect(previous_);
    } else if (previousDisposal_ == kDisposePrevious) {
      CopyRect(saved_, canvas_, previous_);
    }
    if (info.Disposal == kDisposePrevious) {
      if (saved_.Width() != Width) {
        saved_.SetPixelFormat(pf32bit);
        saved_.SetSize(Width, Height);
      }
      CopyRect(canvas_, saved_, rect);
    }
    gif_.DecodeRows([&](int row, const uint16_t* indices) { PutGifRow(canvas_, gif_, info.Transparent, row, indices); });
    previousDisposal_ = info.Disposal;
    previous_ = rect;
    ++given_;
    frame.Assign(canvas_);
    durationMs = info.DelayMs;
    return true;
  }
  void FillRect(const TGifRect& r) {
    for (int y = r.Top; y < r.Top + r.Height; ++y) std::memset(canvas_.ScanLine(y) + size_t(r.Left) * 4, 0, size_t(r.Width) * 4);
  }
  static void CopyRect(const TBitmap& from, TBitmap& to, const TGifRect& r) {
    for (int y = r.Top; y < r.Top + r.Height; ++y)
      std::memcpy(to.ScanLine(y) + size_t(r.Left) * 4, from.ScanLine(y) + size_t(r.Left) * 4, size_t(r.Width) * 4);
  }

  TGifDecoder gif_;
  TBitmap canvas_;
  TBitmap saved_;
  int previousDisposal_ = kDisposeNone;
  TGifRect previous_{};
  int given_ = 0;
};

}  // namespace

std::unique_ptr<TFrameSequence> OpenGIFFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  return CutShortAsFailure([&]() -> std::unique_ptr<TFrameSequence> {
    auto frames = std::make_unique<TGifFrames>(data, size);
    frames->Survey(data, size, maxPixels, maxFrames);
    if (frames->FrameCount < 2) return nullptr;
    return frames;
  });
}

namespace {

[[noreturn]] void FailGif(int code) {
  const char* text = GifErrorString(code);
  throw Exception(std::string("GIF: ") + (text ? text : "damaged file"));
}

// ---- writing
// Each frame gets a palette of its own (a local colour table) made by libimagequant with
// Floyd-Steinberg dithering; alpha below 128 is transparent. A frame is written as the rectangle
// that differs from what the canvas shows before it, the pixels there that do not differ left
// transparent. A pixel can only turn transparent again by clearing: a frame followed by one
// that needs that is written whole and cleared after showing (disposal "background"); every
// other frame is kept (disposal "keep"). So each frame waits for the next before it is written.
// Colours: while the frames' exact colours and a transparent index fit in 256, frames use one
// global colour table that grows as they come, exactly and without dithering; a frame that would
// pass it gets an exact table of its own while its colours fit in 256, and only past that one
// from libimagequant. The screen descriptor reserves a whole table, and Finish fills it in and
// cuts it to what is used (nothing in a GIF points at a byte offset, so the frames after it stay
// valid).

// The global colour table as it grows: colour (0xRRGGBB) to index, by open addressing.
class TGlobalPalette {
 public:
  static constexpr int kMax = 256;
  int Count() const { return int(colours_.size()); }
  int TransparentIndex() const { return transparent_; }
  const std::vector<uint32_t>& Colours() const { return colours_; }
  // The index of rgb, or -1 when it is not in the table.
  int Find(uint32_t rgb) const {
    for (size_t at = Slot(rgb);; at = (at + 1) % kSlots) {
      if (keys_[at] == kEmpty) return -1;
      if (keys_[at] == rgb) return indices_[at];
    }
  }
  int Add(uint32_t rgb) {
    size_t at = Slot(rgb);
    while (keys_[at] != kEmpty) at = (at + 1) % kSlots;
    keys_[at] = rgb;
    indices_[at] = uint8_t(colours_.size());
    colours_.push_back(rgb);
    return int(colours_.size()) - 1;
  }
  int AddTransparent() {
    if (transparent_ < 0) {
      transparent_ = int(colours_.size());
      colours_.push_back(0);  // not looked up: a transparent pixel has no colour
    }
    return transparent_;
  }

 private:
  static constexpr size_t kSlots = 1024;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static size_t Slot(uint32_t rgb) { return (rgb * 2654435761u >> 22) % kSlots; }
  std::vector<uint32_t> keys_ = std::vector<uint32_t>(kSlots, kEmpty);
  std::vector<uint8_t> indices_ = std::vector<uint8_t>(kSlots, 0);
  std::vector<uint32_t> colours_;
  int transparent_ = -1;
};

// libimagequant runs its loops on OpenMP threads, which spin while they wait: inside our own
// workers (one file per core already) that costs many times the work. One OpenMP thread for the
// calling thread only (the count is per thread), put back afterwards; the bytes are the same.
struct TOneOmpThread {
  int previous = omp_get_max_threads();
  TOneOmpThread() { omp_set_num_threads(1); }
  ~TOneOmpThread() { omp_set_num_threads(previous); }
};

struct TLiqAttr {
  liq_attr* p = liq_attr_create();
  ~TLiqAttr() { if (p) liq_attr_destroy(p); }
};
struct TLiqImage {
  liq_image* p = nullptr;
  ~TLiqImage() { if (p) liq_image_destroy(p); }
};
struct TLiqResult {
  liq_result* p = nullptr;
  ~TLiqResult() { if (p) liq_result_destroy(p); }
};

int WriteToString(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(count));
  return count;
}

class TGifWriter final : public TAnimationWriter {
 public:
  TGifWriter(int width, int height, int loopCount) : width_(width), height_(height), loopCount_(loopCount) {
    if (width > 65535 || height > 65535) throw Exception("GIF: picture too large for the format");
    int error = 0;
    gif_ = EGifOpen(&file_, WriteToString, &error);
    if (!gif_) FailGif(error);
    EGifSetGifVersion(gif_, true);
    // A whole global table reserved; Finish writes its colours and cuts it.
    std::vector<GifColorType> reserved(TGlobalPalette::kMax, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(TGlobalPalette::kMax, reserved.data());
    if (!map) {
      EGifCloseFile(gif_, &error);
      gif_ = nullptr;
      throw Exception("Not enough memory");
    }
    const int described = EGifPutScreenDesc(gif_, width, height, 8, 0, map);
    GifFreeMapObject(map);
    if (described == GIF_ERROR) {
      const int code = gif_->Error;
      EGifCloseFile(gif_, &error);
      gif_ = nullptr;
      FailGif(code);
    }
  }
  ~TGifWriter() override {
    int error = 0;
    if (gif_) EGifCloseFile(gif_, &error);
  }

  void Add(const TBitmap& frame, int durationMs) override {
    if (frame.Width() != width_ || frame.Height() != height_) throw Exception("GIF: frames of different sizes");
    // The frame as RGBA, alpha all or nothing, colour 0 under transparency.
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    TBitmap scratch;
    const TBitmap& source = TrueColourPicture(frame, scratch);
    const int step = source.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* p = source.ScanLine(y);
      uint8_t* q = rgba.data() + size_t(y) * size_t(width_) * 4;
      for (int x = 0; x < width_; ++x, p += step, q += 4) {
        const bool opaque = step == 3 || p[3] >= 128;
        q[0] = opaque ? p[2] : 0;
        q[1] = opaque ? p[1] : 0;
        q[2] = opaque ? p[0] : 0;
        q[3] = opaque ? 255 : 0;
      }
    }
    std::vector<uint8_t> base(rgba.size(), 0);  // the canvas starts transparent
    if (!pending_.empty()) {
      bool clear = false;
      for (size_t i = 3; !clear && i < rgba.size(); i += 4) clear = pending_[i] == 255 && rgba[i] == 0;
      WritePending(clear);
      if (!clear) base = std::move(pending_);
    }
    pending_ = std::move(rgba);
    pendingBase_ = std::move(base);
    pendingDuration_ = durationMs;
  }

  std::string Finish() override {
    if (!pending_.empty()) WritePending(false);
    pending_.clear();
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed == GIF_ERROR) FailGif(error);
    FillGlobalTable();
    return std::move(file_);
  }

 private:
  [[noreturn]] void Fail() const { FailGif(gif_->Error); }

  // The waiting frame over its base: whole when the canvas is cleared after it, else the
  // rectangle that differs, with the pixels equal to the base transparent.
  void WritePending(bool clearAfter) {
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 4;
        if (std::memcmp(&pending_[i], &pendingBase_[i], 4) == 0) {
          std::memset(&pendingBase_[i], 0, 4);  // the base is not needed past this: it becomes the drawn pixels
        } else {
          std::memcpy(&pendingBase_[i], &pending_[i], 4);
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    if (clearAfter) left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
    if (right < 0) {
      // Nothing changed: one pixel drawn as it already shows holds the time.
      left = right = top = bottom = 0;
      std::memcpy(&pendingBase_[0], &pending_[0], 4);
    }
    const int w = right - left + 1, h = bottom - top + 1;
    std::vector<uint8_t> rect(size_t(w) * size_t(h) * 4), whole(rect.size());
    for (int y = 0; y < h; ++y) {
      const size_t from = (size_t(top + y) * size_t(width_) + size_t(left)) * 4;
      std::memcpy(&rect[size_t(y) * size_t(w) * 4], &pendingBase_[from], size_t(w) * 4);
      std::memcpy(&whole[size_t(y) * size_t(w) * 4], &pending_[from], size_t(w) * 4);
    }
    WriteFrame(rect, whole, left, top, w, h, pendingDuration_, clearAfter);
    ++count_;
  }

  // The exact colours of a rectangle as a table of its own, the transparent index after them;
  // false when they do not fit in 256 entries.
  static bool MapToLocal(const std::vector<uint8_t>& rect, std::vector<uint8_t>& indices,
                         std::vector<GifColorType>& colours, int& transparentIndex) {
    TGlobalPalette table;
    bool transparent = false;
    const size_t pixels = rect.size() / 4;
    indices.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &rect[i * 4];
      if (p[3] == 0) {
        transparent = true;
        continue;
      }
      const uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      int index = table.Find(rgb);
      if (index < 0) {
        if (table.Count() == TGlobalPalette::kMax) return false;
        index = table.Add(rgb);
      }
      indices[i] = uint8_t(index);
    }
    if (transparent && table.Count() == TGlobalPalette::kMax) return false;
    transparentIndex = transparent ? table.AddTransparent() : NO_TRANSPARENT_COLOR;
    if (transparent)
      for (size_t i = 0; i < pixels; ++i)
        if (rect[i * 4 + 3] == 0) indices[i] = uint8_t(transparentIndex);
    int size = 2;
    while (size < table.Count()) size *= 2;
    colours.assign(size_t(size), GifColorType{0, 0, 0});
    for (int i = 0; i < table.Count(); ++i) {
      const uint32_t rgb = table.Colours()[size_t(i)];
      colours[size_t(i)] = GifColorType{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    }
    return true;
  }

  void PutLocalFrame(const std::vector<uint8_t>& indices, const std::vector<GifColorType>& colours, int transparentIndex,
                     int left, int top, int w, int h, int durationMs, bool clearAfter) {
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    if (!map) throw Exception("Not enough memory");
    try {
      PutFrame(indices, map, transparentIndex, left, top, w, h, durationMs, clearAfter);
    } catch (...) {
      GifFreeMapObject(map);
      throw;
    }
    GifFreeMapObject(map);
  }

  // The frame's indices into the global table, grown by its new colours; false (the table as it
  // was) when they do not fit.
  bool MapToGlobal(const std::vector<uint8_t>& rect, std::vector<uint8_t>& indices, int& transparentIndex) {
    const size_t pixels = rect.size() / 4;
    std::vector<uint32_t> fresh;
    bool transparent = false;
    // One entry stays free for the transparent index until a frame takes it: the frames after
    // the first draw only what changed, and nearly all of them need it.
    const int room = TGlobalPalette::kMax - global_.Count() - (global_.TransparentIndex() < 0 ? 1 : 0);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &rect[i * 4];
      if (p[3] == 0) {
        transparent = true;
        continue;
      }
      const uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      if (global_.Find(rgb) >= 0 || std::find(fresh.begin(), fresh.end(), rgb) != fresh.end()) continue;
      fresh.push_back(rgb);
      if (int(fresh.size()) > room) return false;
    }
    for (const uint32_t rgb : fresh) global_.Add(rgb);
    transparentIndex = transparent ? global_.AddTransparent() : NO_TRANSPARENT_COLOR;
    indices.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &rect[i * 4];
      indices[i] = uint8_t(p[3] == 0 ? transparentIndex : global_.Find(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]));
    }
    return true;
  }

  // The reserved global table (after the 13-byte header) filled with the colours used and cut
  // to the smallest size that holds them, or taken out when no frame used it.
  void FillGlobalTable() {
    constexpr size_t kTable = 13, kReserved = TGlobalPalette::kMax * 3;
    if (file_.size() < kTable + kReserved) throw Exception("GIF: write error");
    const int count = global_.Count();
    if (count == 0) {
      file_[10] = char(uint8_t(file_[10]) & 0x70);  // no global table, its size bits cleared
      file_.erase(kTable, kReserved);
      return;
    }
    int bits = 1;
    while ((1 << bits) < count) ++bits;
    for (int i = 0; i < count; ++i) {
      const uint32_t rgb = global_.Colours()[size_t(i)];
      file_[kTable + size_t(i) * 3] = char(rgb >> 16 & 255);
      file_[kTable + size_t(i) * 3 + 1] = char(rgb >> 8 & 255);
      file_[kTable + size_t(i) * 3 + 2] = char(rgb & 255);
    }
    file_[10] = char((uint8_t(file_[10]) & 0xF8) | (bits - 1));
    file_.erase(kTable + (size_t(1) << bits) * 3, kReserved - (size_t(1) << bits) * 3);
  }

  // rect: the pixels to draw, those the canvas already shows transparent; whole: every pixel of
  // the rectangle as the frame shows it. Exact colours first: the global table, then a table of
  // the rectangle's own, then one of the whole rectangle, which needs no transparent index for
  // the pixels that did not change (a frame of 256 colours copied from a GIF comes out exact so).
  void WriteFrame(std::vector<uint8_t>& rect, const std::vector<uint8_t>& whole, int left, int top, int w, int h,
                  int durationMs, bool clearAfter) {
    std::vector<uint8_t> exactIndices;
    int exactTransparent = NO_TRANSPARENT_COLOR;
    if (MapToGlobal(rect, exactIndices, exactTransparent)) {
      PutFrame(exactIndices, nullptr, exactTransparent, left, top, w, h, durationMs, clearAfter);
      return;
    }
    std::vector<GifColorType> exactColours;
    if (MapToLocal(rect, exactIndices, exactColours, exactTransparent) ||
        MapToLocal(whole, exactIndices, exactColours, exactTransparent)) {
      PutLocalFrame(exactIndices, exactColours, exactTransparent, left, top, w, h, durationMs, clearAfter);
      return;
    }
    const TOneOmpThread oneThread;
    TLiqAttr attr;
    if (!attr.p) throw Exception("Not enough memory");
    liq_set_max_colors(attr.p, 256);
    TLiqImage image;
    image.p = liq_image_create_rgba(attr.p, rect.data(), w, h, 0);
    TLiqResult result;
    if (!image.p || liq_image_quantize(image.p, attr.p, &result.p) != LIQ_OK) throw Exception("GIF: colours not reduced");
    liq_set_dithering_level(result.p, 1.0f);
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    if (liq_write_remapped_image(result.p, image.p, indices.data(), indices.size()) != LIQ_OK)
      throw Exception("GIF: colours not reduced");
    const liq_palette* palette = liq_get_palette(result.p);
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int size = 2;
    while (size < int(palette->count)) size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (unsigned i = 0; i < palette->count; ++i) {
      colours[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
      if (palette->entries[i].a < 128 && transparentIndex == NO_TRANSPARENT_COLOR) transparentIndex = int(i);
    }
    if (transparentIndex != NO_TRANSPARENT_COLOR)
      for (uint8_t& index : indices)
        if (palette->entries[index].a < 128) index = uint8_t(transparentIndex);
    PutLocalFrame(indices, colours, transparentIndex, left, top, w, h, durationMs, clearAfter);
  }

  // One frame's extensions, descriptor (with its own table, or none for the global one) and rows.
  void PutFrame(const std::vector<uint8_t>& indices, ColorMapObject* map, int transparentIndex, int left, int top,
                int w, int h, int durationMs, bool clearAfter) {
    if (count_ == 0 && loopCount_ != 1) {
      // A GIF without the loop extension plays once; n plays are n - 1 repeats after the first.
      const int repeats = loopCount_ <= 0 ? 0 : std::min(loopCount_ - 1, 65535);
      const GifByteType loop[3] = {1, GifByteType(repeats & 0xFF), GifByteType((repeats >> 8) & 0xFF)};
      if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(gif_, 3, loop) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif_) == GIF_ERROR)
        Fail();
    }
    // Durations in hundredths of a second as the file holds them; 0 stays 0.
    GraphicsControlBlock control{clearAfter ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT, false,
                                 std::clamp((std::max(durationMs, 0) + 5) / 10, 0, 65535), transparentIndex};
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR) Fail();
    // giflib 5.2.1 drops the copy it keeps of the frame before's own table, unfreed, when this
    // frame has none: it is freed here first.
    if (map == nullptr && gif_->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(gif_, left, top, w, h, false, map) == GIF_ERROR) Fail();
    for (int y = 0; y < h; ++y)
      if (EGifPutLine(gif_, const_cast<GifPixelType*>(&indices[size_t(y) * size_t(w)]), w) == GIF_ERROR) Fail();
  }

  int width_, height_, loopCount_;
  std::string file_;
  GifFileType* gif_ = nullptr;
  std::vector<uint8_t> pending_;      // the frame waiting for the next one (RGBA), empty when none
  std::vector<uint8_t> pendingBase_;  // what the canvas shows before it
  int pendingDuration_ = 0;
  int count_ = 0;
  TGlobalPalette global_;
};

std::unique_ptr<TAnimationWriter> NewGifAnimationWriter(int width, int height, int loopCount, const TSaveRequest&) {
  return std::make_unique<TGifWriter>(width, height, loopCount);
}

}  // namespace

void SaveGIFFile(const TBitmap& picture, const std::string& fileName) {
  TGifWriter writer(picture.Width(), picture.Height(), 1);
  writer.Add(picture, 0);
  const std::string file = writer.Finish();
  TSafeFileWriter out(fileName);
  if (!out.Write(reinterpret_cast<const uint8_t*>(file.data()), file.size())) throw Exception("Stream write error");
  out.Commit();
}

namespace {

bool IsGifContent(const uint8_t* data, size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

void LoadGifRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  LoadGIFFromBuffer(data, size, picture, request.MaxPixels);
}

void SaveGifRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest&) {
  SaveGIFFile(picture, fileName);
}

}  // namespace

const TPictureFormat kGifFormat = {
    .Id = "gif",
    .DisplayName = "GIF files",
    .Extensions = ".gif",
    .MimeTypes = "image/gif",
    .IsContent = IsGifContent,
    .Load = LoadGifRecord,
    .Save = SaveGifRecord,
    .SaveExtensions = ".gif",
    .Alpha = true,
    .Palette = true,
    .Animation = true,
    .OpenFrames = OpenGIFFrames,
    .NewAnimationWriter = NewGifAnimationWriter,
    .TargetPlace = 5,
};

}  // namespace kavlo
