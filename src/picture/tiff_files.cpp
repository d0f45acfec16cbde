// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/tiff_files.h"

#include <tiffio.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/cmyk_profile.h"
#include "picture/library_support.h"
#include "picture/metadata_blocks.h"
#include "picture/raw_files.h"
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
constexpr char kClientName[] = "memory";
// The uncompressed size a written strip aims at.
constexpr uint32_t kStripBytes = 128 * 1024;
// About what one directory of the EXIF block may copy out of the file (one JPEG marker holds 64 KB).
constexpr uint64_t kMaxExifBytes = 256 * 1024;

// A file held in memory (reading) or growing in memory (writing), behind libtiff's client procs.
struct TMemoryFile {
  const uint8_t* Data = nullptr;  // reading
  std::vector<uint8_t>* Out = nullptr;  // writing
  uint64_t Size = 0;
  uint64_t Position = 0;
  bool Decoding = false;  // the pixels are being decoded: a codec's warning means lost data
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
    // Some codecs name the file as their module; ours is only "memory".
    const bool named = module && *module && std::strcmp(module, kClientName) != 0;
    std::snprintf(f->Error, sizeof f->Error, "%s%s%s", named ? module : "", named ? ": " : "", text);
  }
  return 1;
}

// These codecs only warn where data ran out or was thrown away (PackBits runs past the row,
// libjpeg's corrupt-data messages) and fill the rest as they can: for us that is damage. Fax
// decoders also warn of line-length slips that many real faxes have; those are let through.
bool DamageWarning(const char* module) {
  static const char* const kModules[] = {"PackBitsDecode", "LZWDecode", "LZWDecodeCompat", "ZIPDecode", "JPEGLib"};
  if (!module) return false;
  for (const char* m : kModules)
    if (std::strcmp(module, m) == 0) return true;
  return false;
}

int OnWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
  if (static_cast<TMemoryFile*>(user)->Decoding && DamageWarning(module)) return OnError(tif, user, module, format, args);
  return 1;
}

class TTiffHandle {
 public:
  TTiffHandle(TMemoryFile& file, const char* mode) : file_(file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw Exception("TIFF: out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &file);
    tif_ = TIFFClientOpenExt(kClientName, mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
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
    throw Exception(std::string("TIFF: ") + (file_.Error[0] ? file_.Error : fallback));
  }
  // Decoding failed: what we know of the place first, libtiff's own words after it.
  [[noreturn]] void Damaged(const char* what) const {
    throw Exception(std::string("TIFF: ") + what + (file_.Error[0] ? std::string(": ") + file_.Error : ""));
  }
  bool HasError() const { return file_.Error[0] != 0; }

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
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  if (TIFFIsTiled(tif)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG) return false;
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
    if (TIFFReadScanline(t.get(), row, y, 0) < 0) t.Damaged(("damaged data at row " + std::to_string(y)).c_str());
    SwapRedBlueRow(row, static_cast<int>(width), alpha ? 4 : 3);
  }
}

// ---- RGB, CMYK and CIE L*a*b* of 8 or 16 bits, read at full precision -----------------------
// libtiff's RGBA interface premultiplies alpha into 8 bits (low alpha loses most of the colour),
// reads no 16-bit or alpha CMYK and converts Lab for another white. These layouts are read
// sample by sample instead, in bands of one strip or one row of tiles, either planar layout.

enum class TColourModel { Rgb, Cmyk, Lab };

struct TSampleLayout {
  TColourModel Model = TColourModel::Rgb;
  uint16_t Bits = 8;
  uint16_t Samples = 3;
  bool Planar = false;
  int Alpha = -1;          // the sample holding alpha, or -1
  bool Associated = false; // colours premultiplied by it
};

bool SampleLayoutOf(TIFF* tif, TSampleLayout& layout) {
  uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, inkset = INKSET_CMYK;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.Bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.Samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if ((layout.Bits != 8 && layout.Bits != 16) || format != SAMPLEFORMAT_UINT) return false;
  layout.Planar = planar == PLANARCONFIG_SEPARATE;
  int colours = 3;
  switch (photometric) {
    case PHOTOMETRIC_RGB: layout.Model = TColourModel::Rgb; break;
    case PHOTOMETRIC_CIELAB: layout.Model = TColourModel::Lab; break;
    case PHOTOMETRIC_SEPARATED:
      if (inkset != INKSET_CMYK) return false;
      layout.Model = TColourModel::Cmyk;
      colours = 4;
      break;
    default: return false;
  }
  if (layout.Samples < colours) return false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (layout.Samples > colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    layout.Alpha = colours;
    layout.Associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return true;
}

// sRGB companding of a linear value, as 8 bits.
uint8_t SrgbLevel(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(v * 255));
}

// One pixel's samples (each scaled to 0..65535; Lab's a* and b* as stored, two's complement)
// as 8-bit B,G,R,A.
void PixelFromSamples(const TSampleLayout& layout, uint32_t* s, uint8_t* out) {
  constexpr uint32_t kTop = 65535;
  const uint32_t alpha = layout.Alpha >= 0 ? s[layout.Alpha] : kTop;
  if (layout.Associated && alpha != kTop) {
    const int colours = layout.Model == TColourModel::Cmyk ? 4 : 3;
    for (int c = 0; c < colours; ++c) {
      if (layout.Model == TColourModel::Lab && c > 0) continue;  // signed: no premultiplied form we read
      s[c] = alpha ? std::min(kTop, (s[c] * kTop + alpha / 2) / alpha) : 0;
    }
  }
  const auto level = [](uint32_t v) { return static_cast<uint8_t>((v * 255 + kTop / 2) / kTop); };
  switch (layout.Model) {
    case TColourModel::Rgb:
      out[0] = level(s[2]), out[1] = level(s[1]), out[2] = level(s[0]);
      break;
    case TColourModel::Cmyk: {
      const uint64_t k = kTop - s[3];
      for (int c = 0; c < 3; ++c) out[2 - c] = level(static_cast<uint32_t>((kTop - s[c]) * k / kTop));
      break;
    }
    case TColourModel::Lab: {
      // a* and b* are signed in their own width; the white point is D65, as sRGB's.
      const int sign = layout.Bits == 8 ? 128 : 32768;
      const double scale = layout.Bits == 8 ? 1.0 : 1.0 / 256;
      const auto signedSample = [&](uint32_t v) {
        const int raw = layout.Bits == 8 ? static_cast<int>(v / 257) : static_cast<int>(v);
        return (raw >= sign ? raw - 2 * sign : raw) * scale;
      };
      const double l = s[0] * 100.0 / kTop, a = signedSample(s[1]), b = signedSample(s[2]);
      const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
      const auto inverse = [](double f) { return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29); };
      const double x = 0.95047 * inverse(fx), y = inverse(fy), z = 1.08883 * inverse(fz);
      out[2] = SrgbLevel(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
      out[1] = SrgbLevel(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
      out[0] = SrgbLevel(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
      break;
    }
  }
  out[3] = level(alpha);
}

std::string TagBytes(TIFF* tif, ttag_t tag);

void ReadSamples(TTiffHandle& t, const TSampleLayout& layout, uint32_t width, uint32_t height, TBitmap& picture) {
  TIFF* tif = t.get();
  // CMYK goes through the file's profile or the standard press one, as CMYK JPEGs do; the
  // plain ink formula only when neither can be had.
  std::unique_ptr<TCmykTransform> cmyk;
  if (layout.Model == TColourModel::Cmyk) {
    cmyk = std::make_unique<TCmykTransform>(TagBytes(tif, TIFFTAG_ICCPROFILE), false);
    if (!cmyk->Ready()) cmyk.reset();
  }
  std::vector<uint8_t> inks(cmyk ? size_t{width} * 4 : 0), colours(cmyk ? size_t{width} * 3 : 0);
  const bool tiled = TIFFIsTiled(tif) != 0;
  uint32_t tileWidth = width, band = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::min(band, height);
  if (band == 0 || tileWidth == 0) t.Fail("bad strip or tile size");
  const int planes = layout.Planar ? layout.Samples : 1;
  const int perPlane = layout.Planar ? 1 : layout.Samples;
  const size_t bytes = layout.Bits / 8;
  // One band of one plane: band rows of width pixels (tiles are cut to the picture's width).
  const size_t rowBytes = size_t{width} * perPlane * bytes;
  std::vector<uint8_t> bandBuffer(rowBytes * band * planes);
  // Strips are decoded straight into the band; tiles through one tile's buffer.
  std::vector<uint8_t> chunk(tiled ? static_cast<size_t>(TIFFTileSize64(tif)) : 0);
  picture.SetPixelFormat(layout.Alpha >= 0 ? pf32bit : pf24bit);
  picture.SetSize(static_cast<int>(width), static_cast<int>(height));
  std::vector<uint32_t> s(layout.Samples);
  for (uint32_t y0 = 0; y0 < height; y0 += band) {
    const uint32_t rows = std::min(band, height - y0);
    for (int p = 0; p < planes; ++p) {
      uint8_t* target = bandBuffer.data() + rowBytes * band * p;
      const auto damaged = [&] { t.Damaged(("damaged data at row " + std::to_string(y0)).c_str()); };
      if (!tiled) {
        const uint32_t strip = TIFFComputeStrip(tif, y0, static_cast<uint16_t>(p));
        if (TIFFReadEncodedStrip(tif, strip, target, static_cast<tmsize_t>(rowBytes * rows)) < 0) damaged();
        continue;
      }
      const size_t tileRow = size_t{tileWidth} * perPlane * bytes;
      for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
        const uint32_t tile = TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(p));
        if (TIFFReadEncodedTile(tif, tile, chunk.data(), static_cast<tmsize_t>(chunk.size())) < 0) damaged();
        const size_t n = size_t{std::min(tileWidth, width - x0)} * perPlane * bytes;
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(target + rowBytes * r + size_t{x0} * perPlane * bytes, chunk.data() + tileRow * r, n);
      }
    }
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* out = picture.ScanLine(static_cast<int>(y0 + r));
      for (uint32_t x = 0; x < width; ++x, out += layout.Alpha >= 0 ? 4 : 3) {
        for (int c = 0; c < layout.Samples; ++c) {
          const int plane = layout.Planar ? c : 0;
          const size_t at = rowBytes * band * plane + rowBytes * r + (size_t{x} * perPlane + (layout.Planar ? 0 : c)) * bytes;
          const uint8_t* v = bandBuffer.data() + at;
          s[c] = bytes == 1 ? v[0] * 257u : *reinterpret_cast<const uint16_t*>(v);
        }
        uint8_t pixel[4];
        PixelFromSamples(layout, s.data(), pixel);
        std::memcpy(out, pixel, layout.Alpha >= 0 ? 4 : 3);
        // The inks as PixelFromSamples left them (unpremultiplied), in 8 bits.
        if (cmyk)
          for (int c = 0; c < 4; ++c) inks[size_t{x} * 4 + c] = static_cast<uint8_t>((s[c] * 255 + 32767) / 65535);
      }
      if (cmyk) {
        cmyk->Run(inks.data(), colours.data(), width);
        uint8_t* row = picture.ScanLine(static_cast<int>(y0 + r));
        const int step = layout.Alpha >= 0 ? 4 : 3;
        for (uint32_t x = 0; x < width; ++x) std::memcpy(row + size_t{x} * step, colours.data() + size_t{x} * 3, 3);
      }
    }
  }
}

void ReadGeneral(TTiffHandle& t, TBitmap& picture, int64_t maxPixels) {
  TRgbaImage rgba;
  char message[1024] = {};
  // Stops at the first strip or tile libtiff cannot decode rather than leaving it blank.
  if (!TIFFRGBAImageOK(t.get(), message) || !TIFFRGBAImageBegin(&rgba.img, t.get(), 1, message)) {
    throw Exception(std::string("TIFF: unsupported layout: ") + (message[0] ? message : "unknown"));
  }
  rgba.begun = true;
  // The rows as stored: the orientation is applied with the EXIF one, and libtiff would only
  // flip 5-8 without transposing them.
  rgba.img.req_orientation = rgba.img.orientation;
  const uint32_t width = rgba.img.width;
  const uint32_t height = rgba.img.height;
  CheckPictureSize(width, height, maxPixels);
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(static_cast<int>(width), static_cast<int>(height));
  // A 32-bit picture's rows are exactly width words apart: the raster libtiff wants.
  if (!TIFFRGBAImageGet(&rgba.img, reinterpret_cast<uint32_t*>(picture.Bits()), width, height)) t.Damaged("damaged data");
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

// Layouts libtiff would read as something else, or not at all, refused with what they are.
void CheckLayout(TIFF* tif) {
  uint16_t bits = 0, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const std::string depth = std::to_string(bits) + "-bit";
  if (format == SAMPLEFORMAT_IEEEFP) throw Exception("TIFF: unsupported layout: " + depth + " float samples");
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_VOID)
    throw Exception("TIFF: unsupported layout: " + depth + " complex samples");
  if (bits > 16) throw Exception("TIFF: unsupported layout: " + depth + " samples");
}

// A strip or tile that reaches past the end of the file: libtiff would decode what is there and
// leave the rest blank.
void CheckComplete(TIFF* tif, uint64_t fileSize) {
  const uint32_t count = TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
    if (error || offset > fileSize || bytes > fileSize - offset) throw Exception("TIFF: truncated");
  }
}

// ---- the file's own EXIF, as the block JPEG and PNG files carry ------------------------------
// A TIFF's EXIF is a directory of the file itself pointed at from the first one. The block keeps
// the first directory's descriptive tags and orientation, then the EXIF and GPS directories,
// their values copied out of the file (classic TIFF; a BigTIFF gives the orientation alone).

struct TIfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::string Value;  // in the file's byte order
  uint64_t From = 0;  // where the value stood in the file
  uint32_t To = 0;    // where it stands in the block, once written
};

class TByteOrder {
 public:
  explicit TByteOrder(bool motorola) : motorola_(motorola) {}
  uint32_t Get(const uint8_t* p, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{p[motorola_ ? n - 1 - i : i]} << (8 * i);
    return v;
  }
  void Put(std::string& out, uint32_t v, int n) const {
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * (motorola_ ? n - 1 - i : i)));
  }
  bool Motorola() const { return motorola_; }

 private:
  bool motorola_;
};

unsigned TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;                 // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                                 // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4;               // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: return 8;                       // RATIONAL SRATIONAL DOUBLE
    default: return 0;
  }
}

// The entries of the classic-TIFF directory at offset whose tags keep says yes to; a broken
// directory gives what could be read of it.
template <typename Keep>
std::vector<TIfdEntry> ReadDirectory(const uint8_t* data, uint64_t size, const TByteOrder& order, uint64_t offset,
                                     Keep keep) {
  std::vector<TIfdEntry> entries;
  if (offset < 8 || offset > size || size - offset < 2) return entries;
  const uint32_t count = order.Get(data + offset, 2);
  // Many entries may point at the same bytes: what is copied is bounded, not what the file holds.
  uint64_t copied = 0;
  for (uint32_t i = 0; i < count && copied <= kMaxExifBytes; ++i) {
    const uint64_t at = offset + 2 + uint64_t{i} * 12;
    if (at + 12 > size) break;
    TIfdEntry e;
    e.Tag = static_cast<uint16_t>(order.Get(data + at, 2));
    e.Type = static_cast<uint16_t>(order.Get(data + at + 2, 2));
    e.Count = order.Get(data + at + 4, 4);
    const uint64_t bytes = uint64_t{TypeSize(e.Type)} * e.Count;
    if (bytes == 0 || bytes > 0xFFFF || !keep(e.Tag)) continue;
    const uint64_t from = bytes <= 4 ? at + 8 : order.Get(data + at + 8, 4);
    if (from > size || bytes > size - from) continue;
    copied += bytes;
    e.From = from;
    e.Value.assign(reinterpret_cast<const char*>(data + from), static_cast<size_t>(bytes));
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const TIfdEntry& a, const TIfdEntry& b) { return a.Tag < b.Tag; });
  return entries;
}

// Appends a directory at the end of block (its offset even) followed by its long values.
// Returns where it starts.
uint32_t WriteDirectory(std::string& block, const TByteOrder& order, std::vector<TIfdEntry>& entries) {
  if (block.size() % 2) block += '\0';
  const uint32_t start = static_cast<uint32_t>(block.size());
  uint32_t data = start + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::string values;
  order.Put(block, static_cast<uint32_t>(entries.size()), 2);
  for (TIfdEntry& e : entries) {
    order.Put(block, e.Tag, 2);
    order.Put(block, e.Type, 2);
    order.Put(block, e.Count, 4);
    if (e.Value.size() <= 4) {
      e.To = static_cast<uint32_t>(block.size());
      block += e.Value;
      block.append(4 - e.Value.size(), '\0');
    } else {
      e.To = data + static_cast<uint32_t>(values.size());
      order.Put(block, e.To, 4);
      values += e.Value;
      if (values.size() % 2) values += '\0';
    }
  }
  order.Put(block, 0, 4);  // no further directory
  block += values;
  return start;
}

TIfdEntry LongEntry(const TByteOrder& order, uint16_t tag, uint32_t value) {
  TIfdEntry e{tag, 4, 1, {}};
  order.Put(e.Value, value, 4);
  return e;
}

// The first directory's tags that tell of the picture's making and its owner.
bool DescriptiveTag(uint16_t tag) {
  switch (tag) {
    case 0x010D: case 0x010E: case 0x010F: case 0x0110: case 0x011D:  // document, description, make, model, page
    case 0x011A: case 0x011B: case 0x0128:                             // resolution
    case 0x0131: case 0x0132: case 0x013B: case 0x013C: case 0x8298:   // software, date, artist, host, copyright
    case 0xC4A5: case 0x4746: case 0x4749:                             // PrintIM, rating
    case 0x9C9B: case 0x9C9C: case 0x9C9D: case 0x9C9E: case 0x9C9F:   // Windows XP title ... subject
      return true;
    default:
      return false;
  }
}

// The file's Photoshop resources, with its IPTC tag's record among them as the 0x0404 resource
// JPEG files hold it in (unless they carry one already), so one set of rules treats both.
std::string PhotoshopResources(TIFF* tif, const uint8_t* data, uint64_t size) {
  std::string resources = TagBytes(tif, TIFFTAG_PHOTOSHOP);
  if (TIFFIsBigTIFF(tif)) return resources;
  const TByteOrder order(TIFFIsBigEndian(tif) != 0);
  const auto iptc = ReadDirectory(data, size, order, TIFFCurrentDirOffset(tif), [](uint16_t t) { return t == 0x83BB; });
  std::string rest;
  if (iptc.empty() || !SplitIptc(resources, rest).empty()) return resources;
  std::string record = iptc[0].Value;
  // LONG-typed records are padded with zeros, which end an IPTC record anyway.
  std::string resource = std::string("8BIM\x04\x04\0\0", 8);
  const TByteOrder big(true);
  big.Put(resource, static_cast<uint32_t>(record.size()), 4);
  resource += record;
  if (record.size() % 2) resource += '\0';
  return resources + resource;
}

// Sets the placeholder of tag among entries (written at at) to value.
void PatchPointer(std::string& block, const TByteOrder& order, uint32_t at, const std::vector<TIfdEntry>& entries,
                  uint16_t tag, uint32_t value) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Tag != tag) continue;
    std::string bytes;
    order.Put(bytes, value, 4);
    block.replace(at + 2 + 12 * i + 8, 4, bytes);
  }
}

// The offset a one-value pointer entry of the directory at offset holds; 0 when there is none.
uint64_t PointerOf(const uint8_t* data, uint64_t size, const TByteOrder& order, uint64_t offset, uint16_t tag) {
  const auto entries = ReadDirectory(data, size, order, offset, [tag](uint16_t t) { return t == tag; });
  if (entries.size() != 1 || entries[0].Value.size() != 4 || (entries[0].Type != 4 && entries[0].Type != 13)) return 0;
  return order.Get(reinterpret_cast<const uint8_t*>(entries[0].Value.data()), 4);
}

// Empty when the file has no EXIF or GPS directory, no descriptive tag and an orientation of
// top-left.
std::string ExifBlock(TIFF* tif, const uint8_t* data, uint64_t size) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
  const bool classic = !TIFFIsBigTIFF(tif);
  uint64_t exifOffset = 0, gpsOffset = 0;
  if (classic) {
    TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset);
    TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset);
  }
  const TByteOrder order(TIFFIsBigEndian(tif) != 0);
  // Pointers to further directories would point into the file, not the block.
  const auto notPointer = [](uint16_t tag) { return tag != 0xA005 && tag != 0x8769 && tag != 0x8825; };
  std::vector<TIfdEntry> first;
  if (classic) first = ReadDirectory(data, size, order, TIFFCurrentDirOffset(tif), DescriptiveTag);
  std::vector<TIfdEntry> exif = ReadDirectory(data, size, order, exifOffset, notPointer);
  std::vector<TIfdEntry> gps = ReadDirectory(data, size, order, gpsOffset, notPointer);
  const uint64_t interopOffset = exifOffset ? PointerOf(data, size, order, exifOffset, 0xA005) : 0;
  std::vector<TIfdEntry> interop = ReadDirectory(data, size, order, interopOffset, notPointer);
  if (exif.empty() && gps.empty() && first.empty() && orientation == ORIENTATION_TOPLEFT) return {};
  // A maker note that would read wrong at its new place is left out.
  std::erase_if(exif, [&](const TIfdEntry& e) {
    std::string note = e.Value;
    return e.Tag == 0x927C && !MoveMakerNote(note, order.Motorola(), e.From, e.From);
  });
  TIfdEntry turn{0x0112, 3, 1, {}};
  order.Put(turn.Value, orientation, 2);
  first.push_back(turn);
  // Placeholders first: their values are known once the directories after them are placed.
  if (!exif.empty()) first.push_back(LongEntry(order, 0x8769, 0));
  if (!gps.empty()) first.push_back(LongEntry(order, 0x8825, 0));
  if (!exif.empty() && !interop.empty()) exif.push_back(LongEntry(order, 0xA005, 0));
  const auto byTag = [](const TIfdEntry& a, const TIfdEntry& b) { return a.Tag < b.Tag; };
  std::sort(first.begin(), first.end(), byTag);
  std::sort(exif.begin(), exif.end(), byTag);

  std::string block = order.Motorola() ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  order.Put(block, 8, 4);
  const uint32_t firstAt = WriteDirectory(block, order, first);
  if (!exif.empty()) {
    const uint32_t exifAt = WriteDirectory(block, order, exif);
    PatchPointer(block, order, firstAt, first, 0x8769, exifAt);
    for (const TIfdEntry& e : exif) {
      if (e.Tag != 0x927C) continue;
      std::string note = e.Value;
      MoveMakerNote(note, order.Motorola(), e.From, e.To);
      block.replace(e.To, note.size(), note);
    }
    if (!interop.empty()) PatchPointer(block, order, exifAt, exif, 0xA005, WriteDirectory(block, order, interop));
  }
  if (!gps.empty()) PatchPointer(block, order, firstAt, first, 0x8825, WriteDirectory(block, order, gps));
  return block;
}

}  // namespace

void LoadTIFFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  LoadTIFFPage(data, size, 0, picture, metadata, maxPixels);
}

void LoadTIFFPage(const uint8_t* data, size_t size, int page, TBitmap& picture, TPictureMetadata* metadata,
                  int64_t maxPixels) {
  TMemoryFile file;
  file.Data = data;
  file.Size = size;
  // libtiff "maps" the buffer through MapProc, so uncompressed strips are read in place.
  TTiffHandle t(file, "r");
  if (page > 0 && !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) t.Fail("no such page");
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height))
    t.Fail("no picture size");
  CheckPictureSize(width, height, maxPixels);
  CheckLayout(t.get());
  CheckComplete(t.get(), size);
  TBitmap result;
  bool alpha = false;
  file.Decoding = true;
  TSampleLayout layout;
  if (PlainRgbStrips(t.get(), alpha)) {
    ReadPlain(t, alpha, width, height, result);
  } else if (SampleLayoutOf(t.get(), layout)) {
    ReadSamples(t, layout, width, height, result);
  } else {
    ReadGeneral(t, result, maxPixels);
  }
  // libtiff goes on after some errors (a strip decoded in part, a bad colour map): whatever it
  // complained of while decoding, the picture is not the file's.
  if (t.HasError()) t.Damaged("damaged data");
  if (metadata) {
    *metadata = {};
    metadata->Exif = ExifBlock(t.get(), data, size);
    metadata->Icc = TagBytes(t.get(), TIFFTAG_ICCPROFILE);
    metadata->Xmp = TagBytes(t.get(), TIFFTAG_XMLPACKET);
    metadata->Photoshop = PhotoshopResources(t.get(), data, size);
  }
  picture.TakeOver(result);
}

int TIFFPageCount(const uint8_t* data, size_t size) {
  try {
    TMemoryFile file;
    file.Data = data;
    file.Size = size;
    TTiffHandle t(file, "r");
    // libtiff follows the chain of directories with its own loop check; the count is capped so
    // that a hostile chain costs no more than a short walk.
    int pages = 1;
    while (pages < kMaxTiffPages && TIFFReadDirectory(t.get())) ++pages;
    return pages;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string TIFFExifOfFile(const uint8_t* data, size_t size) {
  try {
    TMemoryFile file;
    file.Data = data;
    file.Size = size;
    TTiffHandle t(file, "r");
    return ExifBlock(t.get(), data, size);
  } catch (const std::exception&) {
    return {};
  }
}

void LoadTIFFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadTIFFFromBuffer(file.data(), file.size(), picture, metadata);
}

namespace {

// Tags of the source's first directory that tell of the picture's making and its owner and go
// into the written one as they stand; sizes, layout and colour belong to the written picture.
bool CarriedFirstTag(uint16_t tag) {
  switch (tag) {
    case 0x010D: case 0x010E: case 0x010F: case 0x0110: case 0x011D:  // document, description, make, model, page
    case 0x011A: case 0x011B: case 0x0128:                             // resolution
    case 0x0131: case 0x0132: case 0x013B: case 0x013C: case 0x8298:   // software, date, artist, host, copyright
    case 0x83BB: case 0xC4A5: case 0x4746: case 0x4749:                // IPTC, PrintIM, rating
    case 0x9C9B: case 0x9C9C: case 0x9C9D: case 0x9C9E: case 0x9C9F:   // Windows XP title ... subject
      return true;
    default:
      return false;
  }
}

bool IsLittleEndianMachine() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Gives the first directory libtiff wrote in file the entries of extra whose tags it lacks: a
// new directory with all of them in tag order is appended and the header points at it. Their
// values are already in the file, at the offsets the entries give.
void AddFirstEntries(std::vector<uint8_t>& file, bool motorola, const std::vector<TExifLayout::TEntry>& extra) {
  const TByteOrder order(motorola);
  if (file.size() < 8) throw Exception("TIFF: write failed");
  const uint32_t ifd = order.Get(file.data() + 4, 4);
  if (ifd > file.size() - 2) throw Exception("TIFF: write failed");
  const uint32_t count = order.Get(file.data() + ifd, 2);
  if (ifd + 2 + uint64_t{12} * count + 4 > file.size()) throw Exception("TIFF: write failed");
  std::map<uint16_t, std::string> entries;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = file.data() + ifd + 2 + 12 * i;
    entries.emplace(static_cast<uint16_t>(order.Get(e, 2)), std::string(reinterpret_cast<const char*>(e), 12));
  }
  const uint32_t next = order.Get(file.data() + ifd + 2 + 12 * count, 4);
  for (const TExifLayout::TEntry& e : extra) entries.emplace(e.Tag, e.Bytes);
  if (entries.size() == count) return;
  std::string directory;
  order.Put(directory, static_cast<uint32_t>(entries.size()), 2);
  for (const auto& [tag, bytes] : entries) directory += bytes;
  order.Put(directory, next, 4);
  if (file.size() % 2) file.push_back(0);
  if (file.size() + directory.size() > 0xFFFFFFFFu) throw Exception("TIFF: write failed");
  std::string at;
  order.Put(at, static_cast<uint32_t>(file.size()), 4);
  std::memcpy(file.data() + 4, at.data(), 4);
  file.insert(file.end(), directory.begin(), directory.end());
}

}  // namespace

namespace {
std::vector<uint8_t> TIFFFileBytes(const std::vector<const TBitmap*>& pages, const TPictureMetadata* metadata);
}  // namespace

void SaveTIFFFile(const TBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata) {
  const std::vector<uint8_t> bytes = TIFFFileBytes({&picture}, metadata);
  TSafeFileWriter writer(fileName);
  if (!writer.Write(bytes.data(), bytes.size())) throw Exception("Stream write error");
  writer.Commit();
}

std::string TIFFPagesFile(const std::vector<const TBitmap*>& pages, const TPictureMetadata* metadata) {
  const std::vector<uint8_t> bytes = TIFFFileBytes(pages, metadata);
  return std::string(bytes.begin(), bytes.end());
}

namespace {

std::vector<uint8_t> TIFFFileBytes(const std::vector<const TBitmap*>& pages, const TPictureMetadata* metadata) {
  if (pages.empty()) throw Exception("TIFF: empty picture");
  std::vector<uint8_t> bytes;
  TMemoryFile file;
  file.Out = &bytes;
  // A kept EXIF block opens the file as it stands, so everything in it that counts by offsets
  // (its directories, maker notes of every kind) stays true; the picture follows it.
  TExifLayout layout;
  const bool exifKept = metadata && ExifLayout(metadata->Exif, layout);
  std::vector<TExifLayout::TEntry> firstEntries;
  std::string iptc;
  if (exifKept) {
    bytes.assign(layout.Block.begin(), layout.Block.end());
    file.Size = bytes.size();
    for (const TExifLayout::TEntry& e : layout.FirstEntries)
      if (CarriedFirstTag(e.Tag)) firstEntries.push_back(e);
  }
  {
    TTiffHandle t(file, exifKept ? (layout.Motorola ? "wb" : "wl") : "w");
    TIFF* tif = t.get();
    const TPictureMetadata* pageMetadata = metadata;
    for (size_t page = 0; page < pages.size(); ++page) {
      // Metadata goes with the first page; the pages after it carry their pictures only.
      if (page > 0) {
        if (!TIFFWriteDirectory(tif)) t.Fail("write failed");
        pageMetadata = nullptr;
      }
      TBitmap scratch;
      const TBitmap& source = TrueColourPicture(*pages[page], scratch);
      const bool alpha = source.PixelFormat() == pf32bit;
      const int width = source.Width();
      const int height = source.Height();
      if (width <= 0 || height <= 0) throw Exception("TIFF: empty picture");
      const uint16_t samples = alpha ? 4 : 3;
      if (pages.size() > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages.size()));
      }
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_ORIENTATION, pageMetadata ? ExifOrientation(pageMetadata->Exif) : ORIENTATION_TOPLEFT);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
      }
      // Readers require a resolution; without the source's, the usual 72 dots per inch.
      const bool resolution = page == 0 && std::any_of(firstEntries.begin(), firstEntries.end(), [](const TExifLayout::TEntry& e) {
                                return e.Tag == TIFFTAG_XRESOLUTION;
                              });
      if (!resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (page == 0)
          std::erase_if(firstEntries, [](const TExifLayout::TEntry& e) {
            return e.Tag == TIFFTAG_YRESOLUTION || e.Tag == TIFFTAG_RESOLUTIONUNIT;
          });
      }
      // Deflate finds far fewer repeats in strips of a row or two: about 128 KB a strip makes
      // files as small as one strip would, and readers still need little memory for each.
      const uint32_t rows = std::clamp<uint32_t>(kStripBytes / (static_cast<uint32_t>(width) * samples), 1,
                                                 static_cast<uint32_t>(height));
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
      if (pageMetadata) {
        if (!pageMetadata->Icc.empty())
          TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(pageMetadata->Icc.size()), pageMetadata->Icc.data());
        if (!pageMetadata->Xmp.empty())
          TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(pageMetadata->Xmp.size()), pageMetadata->Xmp.data());
        // The IPTC record has a tag of its own in TIFF, added below; the other Photoshop
        // resources go in theirs.
        std::string resources;
        iptc = SplitIptc(pageMetadata->Photoshop, resources);
        if (!resources.empty())
          TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()), resources.data());
        if (exifKept && layout.ExifIfd) TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t{layout.ExifIfd});
        if (exifKept && layout.GpsIfd) TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t{layout.GpsIfd});
      }
      std::vector<uint8_t> row(static_cast<size_t>(width) * samples);
      for (int y = 0; y < height; ++y) {
        CopySwappedRow(source.ScanLine(y), row.data(), width, samples);
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) t.Fail("write failed");
      }
    }
    if (!t.Close()) t.Fail("write failed");
  }
  const bool motorola = exifKept ? layout.Motorola : !IsLittleEndianMachine();
  if (!iptc.empty()) {
    // Readers expect the record as LONGs (libtiff would write bytes), so it is added by hand.
    if (bytes.size() % 2) bytes.push_back(0);
    iptc.resize((iptc.size() + 3) / 4 * 4, '\0');
    const TByteOrder order(motorola);
    std::string entry;
    order.Put(entry, 0x83BB, 2);
    order.Put(entry, 4, 2);
    order.Put(entry, static_cast<uint32_t>(iptc.size() / 4), 4);
    order.Put(entry, static_cast<uint32_t>(bytes.size()), 4);
    bytes.insert(bytes.end(), iptc.begin(), iptc.end());
    std::erase_if(firstEntries, [](const TExifLayout::TEntry& e) { return e.Tag == 0x83BB; });
    firstEntries.push_back({0x83BB, entry});
  }
  // The first page's directory is the one the header points at, whichever pages follow it.
  if (!firstEntries.empty()) AddFirstEntries(bytes, motorola, firstEntries);
  return bytes;
}

}  // namespace

namespace {

// Classic and big TIFF, either byte order; a camera raw in TIFF form (a DNG, a CR2) is the raw
// reader's, which develops it, where libtiff would refuse its sensor data.
bool IsTiffContent(const uint8_t* data, size_t size) {
  static const uint8_t kHeads[4][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  for (const auto& head : kHeads)
    if (size >= 4 && std::memcmp(data, head, 4) == 0) return !IsCameraRawContent(data, size);
  return false;
}

void SaveTiffRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  SaveTIFFFile(picture, fileName, request.Metadata);
}

}  // namespace

namespace {
void LoadTiffRecordPage(const uint8_t* data, size_t size, int page, TBitmap& picture) {
  LoadTIFFPage(data, size, page, picture);
}
}  // namespace

const TPictureFormat kTiffFormat = {
    .Id = "tiff",
    .DisplayName = "TIFF files",
    .Extensions = ".tif .tiff",
    .MimeTypes = "image/tiff",
    .IsContent = IsTiffContent,
    .Load = LoadThrough<LoadTIFFFromBuffer>,
    .Save = SaveTiffRecord,
    .SaveExtensions = ".tif .tiff",
    .Alpha = true,
    .Metadata = mkExif | mkIcc | mkXmp | mkPhotoshop,
    .TargetPlace = 2,
    .PageCount = TIFFPageCount,
    .LoadPage = LoadTiffRecordPage,
};

}  // namespace kavlo
