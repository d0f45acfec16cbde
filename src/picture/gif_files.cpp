// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/gif_files.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: screen descriptor (DGifOpen) -> records up to the first image descriptor, keeping the
// transparent colour of a graphic control block -> size cap and a data check -> picture ->
// the frame's rows decoded into it through the colour map.

// An LZW code is at least 2 bits and stands for at most 4096 pixels, so a byte of data can never
// give more than 16384 pixels: a frame larger than that times the bytes left cannot be whole.
constexpr uint64_t kMaxPixelsPerByte = 16384;

struct TSource {
  const uint8_t* Data;
  size_t Size;
  size_t Position = 0;
};

int ReadFunc(GifFileType* gif, GifByteType* buffer, int count) {
  auto* s = static_cast<TSource*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), s->Size - s->Position);
  if (n) std::memcpy(buffer, s->Data + s->Position, n);
  s->Position += n;
  return static_cast<int>(n);
}

[[noreturn]] void FailGif(int code) {
  const char* text = GifErrorString(code);
  throw Exception(std::string("GIF: ") + (text ? text : "damaged file"));
}

class TGifHandle {
 public:
  explicit TGifHandle(TSource& source) {
    int error = 0;
    gif_ = DGifOpen(&source, ReadFunc, &error);
    if (!gif_) FailGif(error);
  }
  ~TGifHandle() {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
  TGifHandle(const TGifHandle&) = delete;
  TGifHandle& operator=(const TGifHandle&) = delete;
  GifFileType* operator->() const { return gif_; }
  GifFileType* get() const { return gif_; }
  [[noreturn]] void Fail() const { FailGif(gif_->Error); }

 private:
  GifFileType* gif_ = nullptr;
};

// Reads records up to the first image descriptor; returns the transparent colour index or -1.
int SkipToFirstImage(TGifHandle& gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) gif.Fail();
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) gif.Fail();
      return transparent;
    }
    if (type == TERMINATE_RECORD_TYPE) throw Exception("GIF: no picture in the file");
    if (type != EXTENSION_RECORD_TYPE) throw Exception("GIF: damaged file");
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) gif.Fail();
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) gif.Fail();
    }
  }
}

}  // namespace

void LoadGIFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, int64_t maxPixels) {
  TSource source{data, size};
  TGifHandle gif(source);
  const int transparent = SkipToFirstImage(gif);
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0) throw Exception("GIF: no colour table");
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) throw Exception("GIF: damaged frame");
  const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
  const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
  CheckPictureSize(width, height, maxPixels);
  const uint64_t framePixels = uint64_t(frame.Width) * uint64_t(frame.Height);
  if (framePixels / kMaxPixelsPerByte > source.Size - source.Position) throw Exception("GIF: file cut short");

  TBitmap result;
  result.SetPixelFormat(pf32bit);
  result.SetSize(static_cast<int>(width), static_cast<int>(height));  // transparent black
  bool alpha = transparent >= 0 || frame.Left > 0 || frame.Top > 0 || frame.Width < width || frame.Height < height;

  // The colour of every index as the picture's pixel; indices past the map are opaque black.
  uint8_t colours[256][4] = {};
  for (int i = 0; i < 256; ++i) {
    colours[i][3] = 255;
    if (i < map->ColorCount) {
      colours[i][0] = map->Colors[i].Blue;
      colours[i][1] = map->Colors[i].Green;
      colours[i][2] = map->Colors[i].Red;
    }
  }
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  auto putRow = [&](int row) {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) gif.Fail();
    uint8_t* p = result.ScanLine(frame.Top + row) + size_t(frame.Left) * 4;
    for (int x = 0; x < frame.Width; ++x, p += 4) {
      const int index = line[static_cast<size_t>(x)];
      if (index != transparent) std::memcpy(p, colours[index], 4);
    }
  };
  if (frame.Interlace) {
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) putRow(row);
  } else {
    for (int row = 0; row < frame.Height; ++row) putRow(row);
  }
  if (!alpha) result.SetPixelFormat(pf24bit);
  picture.TakeOver(result);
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

enum { kDisposeNone = 0, kDisposeKeep = 1, kDisposeBackground = 2, kDisposePrevious = 3 };

struct TGifFrameInfo {
  int Disposal = kDisposeNone;
  int DelayMs = 0;
  int Transparent = -1;
};

// The "NETSCAPE2.0" application block's loop count, when block and its first sub-block are one.
bool ReadLoopCount(TGifHandle& gif, GifByteType*& block, int& loopCount) {
  const bool netscape = block && block[0] == 11 &&
                        (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
  if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) gif.Fail();
  if (netscape && block && block[0] >= 3 && block[1] == 1) {
    loopCount = block[2] | (block[3] << 8);
    return true;
  }
  return false;
}

// Reads the extensions before the next image descriptor (which it then reads); false at the end.
bool ReadToImage(TGifHandle& gif, TGifFrameInfo& info, int* loopCount, bool* looped) {
  info = {};
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) gif.Fail();
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) gif.Fail();
      return true;
    }
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type != EXTENSION_RECORD_TYPE) throw Exception("GIF: damaged file");
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) gif.Fail();
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        info.Disposal = control.DisposalMode;
        info.DelayMs = control.DelayTime * 10;
        info.Transparent = control.TransparentColor;
      }
    } else if (code == APPLICATION_EXT_FUNC_CODE && loopCount != nullptr) {
      if (ReadLoopCount(gif, block, *loopCount)) *looped = true;
    }
    while (block) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) gif.Fail();
    }
  }
}

// giflib keeps a record of every image descriptor read; a frame-by-frame reader needs none, and
// the count must go back to 0 with them or the next descriptor is stored past the new array.
void ForgetDescriptors(TGifHandle& gif) {
  GifFreeSavedImages(gif.get());
  gif->ImageCount = 0;
}

// Passes over the compressed data of the image just described.
void SkipImageData(TGifHandle& gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) gif.Fail();
  while (block) {
    if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) gif.Fail();
  }
}

class TGifFrames final : public TFrameSequence {
 public:
  TGifFrames(const uint8_t* data, size_t size) : source_{data, size}, gif_(source_) {}

  // The walk that counts; leaves the handle of the second source at the start of the records.
  void Survey(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
    TSource source{data, size};
    TGifHandle gif(source);
    int64_t width = gif->SWidth, height = gif->SHeight;
    int loopCount = 0;
    bool looped = false;
    TGifFrameInfo info;
    while (ReadToImage(gif, info, &loopCount, &looped)) {
      const GifImageDesc& frame = gif->Image;
      if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) throw Exception("GIF: damaged frame");
      width = std::max<int64_t>(width, int64_t{frame.Left} + frame.Width);
      height = std::max<int64_t>(height, int64_t{frame.Top} + frame.Height);
      if (++FrameCount > maxFrames) throw Exception("GIF: too many frames");
      SkipImageData(gif);
      ForgetDescriptors(gif);
    }
    if (FrameCount == 0) throw Exception("GIF: no picture in the file");
    CheckPictureSize(width, height, maxPixels / kFramesHeldAtOnce);
    Width = static_cast<int>(width);
    Height = static_cast<int>(height);
    // No loop extension: the animation plays once.
    LoopCount = looped ? loopCount : 1;
    canvas_.SetPixelFormat(pf32bit);
    canvas_.SetSize(Width, Height);  // transparent black
  }

  bool Next(TBitmap& frame, int& durationMs) override {
    TGifFrameInfo info;
    if (given_ >= FrameCount || !ReadToImage(gif_, info, nullptr, nullptr)) return false;
    const GifImageDesc& desc = gif_->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
        int64_t{desc.Left} + desc.Width > Width || int64_t{desc.Top} + desc.Height > Height)
      throw Exception("GIF: damaged frame");
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
    if (!map || map->ColorCount <= 0) throw Exception("GIF: no colour table");
    const uint64_t framePixels = uint64_t(desc.Width) * uint64_t(desc.Height);
    if (framePixels / kMaxPixelsPerByte > source_.Size - source_.Position) throw Exception("GIF: file cut short");

    // What the frame before asked to be done with its rectangle once shown.
    if (previousDisposal_ == kDisposeBackground) {
      FillRect(previous_, nullptr);
    } else if (previousDisposal_ == kDisposePrevious) {
      CopyRect(saved_, canvas_, previous_);
    }
    const GifImageDesc rect = desc;
    if (info.Disposal == kDisposePrevious) {
      if (saved_.Width() != Width) {
        saved_.SetPixelFormat(pf32bit);
        saved_.SetSize(Width, Height);
      }
      CopyRect(canvas_, saved_, rect);
    }
    DrawFrame(map, info.Transparent);
    ForgetDescriptors(gif_);
    previousDisposal_ = info.Disposal;
    previous_ = rect;
    ++given_;
    frame.Assign(canvas_);
    durationMs = info.DelayMs;
    return true;
  }

 private:
  void FillRect(const GifImageDesc& r, const uint8_t* pixel) {
    for (int y = r.Top; y < r.Top + r.Height; ++y) {
      uint8_t* p = canvas_.ScanLine(y) + size_t(r.Left) * 4;
      if (pixel == nullptr) std::memset(p, 0, size_t(r.Width) * 4);
    }
  }
  static void CopyRect(const TBitmap& from, TBitmap& to, const GifImageDesc& r) {
    for (int y = r.Top; y < r.Top + r.Height; ++y)
      std::memcpy(to.ScanLine(y) + size_t(r.Left) * 4, from.ScanLine(y) + size_t(r.Left) * 4, size_t(r.Width) * 4);
  }
  void DrawFrame(const ColorMapObject* map, int transparent) {
    const GifImageDesc& desc = gif_->Image;
    uint8_t colours[256][4] = {};
    for (int i = 0; i < 256; ++i) {
      colours[i][3] = 255;
      if (i < map->ColorCount) {
        colours[i][0] = map->Colors[i].Blue;
        colours[i][1] = map->Colors[i].Green;
        colours[i][2] = map->Colors[i].Red;
      }
    }
    line_.resize(static_cast<size_t>(desc.Width));
    auto putRow = [&](int row) {
      if (DGifGetLine(gif_.get(), line_.data(), desc.Width) == GIF_ERROR) gif_.Fail();
      uint8_t* p = canvas_.ScanLine(desc.Top + row) + size_t(desc.Left) * 4;
      for (int x = 0; x < desc.Width; ++x, p += 4) {
        const int index = line_[static_cast<size_t>(x)];
        if (index != transparent) std::memcpy(p, colours[index], 4);
      }
    };
    if (desc.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1};
      static const int kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) putRow(row);
    } else {
      for (int row = 0; row < desc.Height; ++row) putRow(row);
    }
  }

  TSource source_;
  TGifHandle gif_;
  TBitmap canvas_;
  TBitmap saved_;
  std::vector<GifPixelType> line_;
  int previousDisposal_ = kDisposeNone;
  GifImageDesc previous_{};
  int given_ = 0;
};

}  // namespace

std::unique_ptr<TFrameSequence> OpenGIFFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  auto frames = std::make_unique<TGifFrames>(data, size);
  frames->Survey(data, size, maxPixels, maxFrames);
  if (frames->FrameCount < 2) return nullptr;
  return frames;
}

namespace {

// ---- writing
// Each frame gets a palette of its own (a local colour table) made by libimagequant with
// Floyd-Steinberg dithering; alpha below 128 is transparent. A frame is written as the rectangle
// that differs from what the canvas shows before it, the pixels there that do not differ left
// transparent. A pixel can only turn transparent again by clearing: a frame followed by one
// that needs that is written whole and cleared after showing (disposal "background"); every
// other frame is kept (disposal "keep"). So each frame waits for the next before it is written.
// Colours: while the frames' exact colours and a transparent index fit in 256, frames use one global colour table that grows as they come, exactly and without
// dithering; a frame that would pass 256 gets its own table from libimagequant instead. The
// screen descriptor reserves a whole table, and Finish fills it in and cuts it to what is used
// (nothing in a GIF points at a byte offset, so the frames after it stay valid).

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
    std::vector<uint8_t> rect(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
      std::memcpy(&rect[size_t(y) * size_t(w) * 4], &pendingBase_[(size_t(top + y) * size_t(width_) + size_t(left)) * 4],
                  size_t(w) * 4);
    WriteFrame(rect, left, top, w, h, pendingDuration_, clearAfter);
    ++count_;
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

  void WriteFrame(std::vector<uint8_t>& rect, int left, int top, int w, int h, int durationMs, bool clearAfter) {
    std::vector<uint8_t> globalIndices;
    int globalTransparent = NO_TRANSPARENT_COLOR;
    if (MapToGlobal(rect, globalIndices, globalTransparent)) {
      PutFrame(globalIndices, nullptr, globalTransparent, left, top, w, h, durationMs, clearAfter);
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
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (!map) throw Exception("Not enough memory");
    try {
      PutFrame(indices, map, transparentIndex, left, top, w, h, durationMs, clearAfter);
    } catch (...) {
      GifFreeMapObject(map);
      throw;
    }
    GifFreeMapObject(map);
  }

  // One frame's extensions, descriptor (with its own table, or none for the global one) and rows.
  void PutFrame(const std::vector<uint8_t>& indices, ColorMapObject* map, int transparentIndex, int left, int top,
                int w, int h, int durationMs, bool clearAfter) {
    if (count_ == 0 && loopCount_ != 1) {
      // A GIF without the loop extension plays once; any other count goes into it.
      const GifByteType loop[3] = {1, GifByteType(loopCount_ & 0xFF), GifByteType((loopCount_ >> 8) & 0xFF)};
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
