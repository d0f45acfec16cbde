// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/tiff_files.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: open (libtiff reads the first directory) -> header fields -> size cap -> picture ->
// decode into its rows -> metadata. Plain 8-bit RGB(A) strips, the common case and what our
// writer makes, are read row by row as stored; every other layout goes through libtiff's RGBA
// interface, which composes the whole page into a 32-bit buffer: the picture's own rows.

// The largest single allocation libtiff may make for one strip, tile or tag; the picture cap
// bounds the decoded page itself.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{1} << 30;

// A file held in memory (reading) or growing in memory (writing), behind libtiff's client procs.
struct TMemoryFile {
  const uint8_t* Data = nullptr;  // reading
  std::vector<uint8_t>* Out = nullptr;  // writing
  uint64_t Size = 0;
  uint64_t Position = 0;
  char Error[512] = {};
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t count) {
  auto* f = static_cast<TMemoryFile*>(h);
  if (count < 0) return -1;
  const uint64_t available = f->Position < f->Size ? f->Size - f->Position : 0;
  const uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(count));
  const uint8_t* base = f->Out ? f->Out->data() : f->Data;
  if (n) std::memcpy(buffer, base + f->Position, n);
  f->Position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t count) {
  auto* f = static_cast<TMemoryFile*>(h);
  if (!f->Out || count < 0) return -1;
  const uint64_t end = f->Position + static_cast<uint64_t>(count);
  try {
    if (end > f->Out->size()) f->Out->resize(end);
  } catch (const std::exception&) {
    return -1;
  }
  if (count) std::memcpy(f->Out->data() + f->Position, buffer, static_cast<size_t>(count));
  f->Position = end;
  f->Size = std::max<uint64_t>(f->Size, end);
  return count;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<TMemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->Position;
  else if (whence == SEEK_END) base = f->Size;
  const uint64_t target = base + offset;
  // A read may not seek past the end; a write may (the gap is filled when written).
  if (!f->Out && target > f->Size) return static_cast<toff_t>(-1);
  f->Position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<TMemoryFile*>(h)->Size; }

int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<TMemoryFile*>(h);
  if (f->Out) return 0;
  *base = const_cast<uint8_t*>(f->Data);
  *size = f->Size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's errors are kept (the first one tells most), its warnings dropped; neither reaches
// the global handlers, which would print to stderr.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* f = static_cast<TMemoryFile*>(user);
  if (!f->Error[0]) {
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    std::snprintf(f->Error, sizeof f->Error, "TIFF: %s%s%s", module ? module : "", module ? ": " : "", text);
  }
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TTiffHandle {
 public:
  TTiffHandle(TMemoryFile& file, const char* mode) : file_(file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw Exception("TIFF: out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &file);
    tif_ = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif_) Fail("not a TIFF file");
  }
  ~TTiffHandle() {
    if (tif_) TIFFClose(tif_);
  }
  TTiffHandle(const TTiffHandle&) = delete;
  TTiffHandle& operator=(const TTiffHandle&) = delete;
  TIFF* get() const { return tif_; }
  // Closes (and so flushes) the file; false when libtiff reported an error on the way.
  bool Close() {
    TIFF* t = tif_;
    tif_ = nullptr;
    TIFFClose(t);
    return !file_.Error[0];
  }
  [[noreturn]] void Fail(const char* fallback) const {
    throw Exception(file_.Error[0] ? std::string(file_.Error) : std::string("TIFF: ") + fallback);
  }

 private:
  TMemoryFile& file_;
  TIFF* tif_ = nullptr;
};

struct TRgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~TRgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

bool PlainRgbStrips(TIFF* tif, bool& alpha) {
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
  if (TIFFIsTiled(tif)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT)
    return false;
  if (samples == 3) {
    alpha = false;
    return true;
  }
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // Only unassociated alpha is stored as the picture holds it; premultiplied files go the
  // general way, which divides it out.
  if (samples == 4 && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1 &&
      extra[0] == EXTRASAMPLE_UNASSALPHA) {
    alpha = true;
    return true;
  }
  return false;
}

void ReadPlain(TTiffHandle& t, bool alpha, uint32_t width, uint32_t height, TBitmap& picture) {
  picture.SetPixelFormat(alpha ? pf32bit : pf24bit);
  picture.SetSize(static_cast<int>(width), static_cast<int>(height));
  if (static_cast<uint64_t>(TIFFScanlineSize64(t.get())) != uint64_t{width} * (alpha ? 4 : 3)) t.Fail("bad row size");
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.ScanLine(static_cast<int>(y));
    if (TIFFReadScanline(t.get(), row, y, 0) < 0) t.Fail("damaged data");
    SwapRedBlueRow(row, static_cast<int>(width), alpha ? 4 : 3);
  }
}

void ReadGeneral(TTiffHandle& t, TBitmap& picture, int64_t maxPixels) {
  TRgbaImage rgba;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(t.get(), message) || !TIFFRGBAImageBegin(&rgba.img, t.get(), 0, message)) {
    throw Exception(std::string("TIFF: ") + (message[0] ? message : "unsupported layout"));
  }
  rgba.begun = true;
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;
  const uint32_t width = rgba.img.width;
  const uint32_t height = rgba.img.height;
  CheckPictureSize(width, height, maxPixels);
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(static_cast<int>(width), static_cast<int>(height));
  // A 32-bit picture's rows are exactly width words apart: the raster libtiff wants.
  if (!TIFFRGBAImageGet(&rgba.img, reinterpret_cast<uint32_t*>(picture.Bits()), width, height)) t.Fail("damaged data");
  const bool alpha = rgba.img.alpha != 0;
  // The raster is R,G,B,A in memory with the colours premultiplied when there is alpha.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = picture.ScanLine(static_cast<int>(y));
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      std::swap(p[0], p[2]);
      const unsigned a = p[3];
      if (alpha && a != 255) {
        for (int c = 0; c < 3; ++c) p[c] = a ? static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)) : 0;
      }
    }
  }
  if (!alpha) picture.SetPixelFormat(pf24bit);
}

std::string TagBytes(TIFF* tif, ttag_t tag) {
  uint32_t count = 0;
  void* data = nullptr;
  if (!TIFFGetField(tif, tag, &count, &data) || !data) return {};
  return std::string(static_cast<const char*>(data), count);
}

}  // namespace

void LoadTIFFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  TMemoryFile file;
  file.Data = data;
  file.Size = size;
  // libtiff "maps" the buffer through MapProc, so uncompressed strips are read in place.
  TTiffHandle t(file, "r");
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height))
    t.Fail("no picture size");
  CheckPictureSize(width, height, maxPixels);
  TBitmap result;
  bool alpha = false;
  if (PlainRgbStrips(t.get(), alpha)) {
    ReadPlain(t, alpha, width, height, result);
  } else {
    ReadGeneral(t, result, maxPixels);
  }
  if (metadata) {
    *metadata = {};
    metadata->Icc = TagBytes(t.get(), TIFFTAG_ICCPROFILE);
    metadata->Xmp = TagBytes(t.get(), TIFFTAG_XMLPACKET);
  }
  picture.TakeOver(result);
}

void LoadTIFFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadTIFFFromBuffer(file.data(), file.size(), picture, metadata);
}

void SaveTIFFFile(const TBitmap& picture, const std::string& fileName) {
  TBitmap scratch;
  const TBitmap& source = TrueColourPicture(picture, scratch);
  const bool alpha = source.PixelFormat() == pf32bit;
  const int width = source.Width();
  const int height = source.Height();
  if (width <= 0 || height <= 0) throw Exception("TIFF: empty picture");
  const uint16_t samples = alpha ? 4 : 3;

  std::vector<uint8_t> bytes;
  TMemoryFile file;
  file.Out = &bytes;
  {
    TTiffHandle t(file, "w");
    TIFF* tif = t.get();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> row(static_cast<size_t>(width) * samples);
    for (int y = 0; y < height; ++y) {
      CopySwappedRow(source.ScanLine(y), row.data(), width, samples);
      if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) t.Fail("write failed");
    }
    if (!t.Close()) t.Fail("write failed");
  }
  TSafeFileWriter writer(fileName);
  if (!writer.Write(bytes.data(), bytes.size())) throw Exception("Stream write error");
  writer.Commit();
}

}  // namespace kavlo
