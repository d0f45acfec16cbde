// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/gif_files.h"

#include <gif_lib.h>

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

bool IsGifContent(const uint8_t* data, size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

void LoadGifRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  LoadGIFFromBuffer(data, size, picture, request.MaxPixels);
}

}  // namespace

const TPictureFormat kGifFormat = {
    .Id = "gif",
    .DisplayName = "GIF files",
    .Extensions = ".gif",
    .MimeTypes = "image/gif",
    .IsContent = IsGifContent,
    .Load = LoadGifRecord,
};

}  // namespace kavlo
