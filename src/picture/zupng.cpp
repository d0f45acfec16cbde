// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "picture/apng_frames.h"
#include "picture/apng_writer.h"
#include "picture/libPNG.h"
#include "picture/zupng.h"
#include "picture/library_support.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

constexpr double kDisplayGamma = 2.2;
// Deflate turns one byte into at most 1032 (a 258-byte match in two bits), so a stream of n
// bytes can never hold more than 1032 * n bytes of image data.
constexpr uint64_t kMaxInflateRatio = 1032;
// The largest ancillary chunk libpng may buffer (its usual default, stated so it never grows).
constexpr png_alloc_size_t kChunkMallocMax = 8000000;
// Text chunks libpng may hold at once when metadata is kept (only XMP is wanted of them), so
// kept chunks stay within a few times kChunkMallocMax however many a file holds.
constexpr png_uint_32 kChunkCacheMax = 8;
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// Any side the picture cap allows; the pixel count itself is checked before allocating.
constexpr png_uint_32 kMaxReadSide = static_cast<png_uint_32>(kMaxPicturePixels);
// PNG's own limit; libpng's default of one million would refuse wide pictures we hold.
constexpr png_uint_32 kMaxWriteSide = 0x7fffffff;

const char* const kNotBound = "Library LibPNG.DLL not found";

// libpng reports errors through OnPngError, which keeps the text and jumps back to the frame
// that armed jump. That frame and everything between it and libpng hold nothing with a
// destructor, so the jump skips no cleanup; our own failures are C++ exceptions thrown from our
// frames only, never through libpng's.
struct TPngErrorState {
  std::jmp_buf jump;
  char message[256];
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<TPngErrorState*>(LibPNG().png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message && *message ? message : "PNG error");
  std::longjmp(state->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct TReadSession {
  TReadSession(FILE* stream, uint64_t streamBytes) : Stream(stream), StreamBytes(streamBytes) {}
  ~TReadSession() {
    const TLibPNGEntries& png = LibPNG();
    if (Png) png.png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    if (Stream) png.png_close_file(Stream);
  }
  TReadSession(const TReadSession&) = delete;
  TReadSession& operator=(const TReadSession&) = delete;

  FILE* Stream;
  uint64_t StreamBytes;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngErrorState Error{};
  std::vector<png_bytep> Rows;
  TBitmap Picture;
  TPictureMetadata* Metadata = nullptr;  // wanted when not null
  bool ExifOnly = false;
  TPictureMetadata Found;
};

// Copies the metadata chunks libpng kept into s.Found.
void CollectMetadata(TReadSession& s) {
  const TLibPNGEntries& png = LibPNG();
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png.png_get_eXIf_1(s.Png, s.Info, &exifSize, &exif) && exif)
    s.Found.Exif.assign(reinterpret_cast<const char*>(exif), exifSize);
  if (s.ExifOnly) return;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  if (png.png_get_iCCP(s.Png, s.Info, &name, &compression, &profile, &profileSize) && profile)
    s.Found.Icc.assign(reinterpret_cast<const char*>(profile), profileSize);
  png_textp texts = nullptr;
  int count = 0;
  png.png_get_text(s.Png, s.Info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const png_text& t = texts[i];
    if (t.key && t.text && std::strcmp(t.key, kXmpKeyword) == 0) {
      s.Found.Xmp.assign(t.text, t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length);
      break;
    }
  }
}

// Fails for a picture over the size cap, and unless the stream can hold the image data the
// header promises: a tiny file must not make us allocate for a huge picture it cannot contain.
// Rows without filter bytes are a lower bound for interlaced and plain files alike.
void CheckDataCanFit(uint64_t width, uint64_t height, uint64_t bitsPerPixel, uint64_t streamBytes) {
  if (width * height > static_cast<uint64_t>(kMaxPicturePixels)) throw Exception("Not enough memory");
  const uint64_t dataBytes = height * ((width * bitsPerPixel + 7) / 8);
  if (dataBytes / kMaxInflateRatio > streamBytes) throw Exception("Not enough image data");
}

// Every chunk's length against the bytes that follow it, before libpng sees any: libpng 1.6
// allocates a kept text chunk as long as its length field claims (only warning when that passes
// png_set_chunk_malloc_max), so a few hundred bytes could claim a gigabyte. With every chunk
// inside the buffer, no chunk libpng keeps can be longer than the file.
void CheckChunkLengths(const uint8_t* data, size_t size) {
  constexpr size_t kSignature = 8, kHeader = 8, kCrc = 4;
  for (size_t at = kSignature; size - at >= kHeader && at < size;) {
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    if (length > 0x7fffffffu) throw Exception("PNG: damaged chunk length");
    if (length > size - at - kHeader) throw Exception("PNG: file cut short");
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return;
    at += kHeader + length + kCrc;
    if (at > size) throw Exception("PNG: file cut short");
  }
}

// The libpng calls of one read; false when libpng reported an error (text in s.Error).
bool RunRead(TReadSession& s) {
  if (setjmp(s.Error.jump)) return false;
  const TLibPNGEntries& png = LibPNG();
  s.Png = png.png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.Error, OnPngError, OnPngWarning);
  if (!s.Png) throw Exception("Can't create a read structure for the PNG image");
  s.Info = png.png_create_info_struct(s.Png);
  if (!s.Info) throw Exception("Can't create info structure for the PNG image");
  png.png_init_io(s.Png, s.Stream);
  png.png_set_read_status_fn(s.Png, nullptr);
  png.png_set_user_limits(s.Png, kMaxReadSide, kMaxReadSide);
  png.png_set_chunk_malloc_max(s.Png, kChunkMallocMax);
  // Only IHDR, PLTE, tRNS, gAMA, the data and IEND matter to the picture. Every other chunk is
  // skipped unread: libpng would otherwise buffer a text or profile chunk as long as its length
  // field claims (only warning when it exceeds the limit above).
  png.png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kGamma[] = {'g', 'A', 'M', 'A', 0};
  png.png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_AS_DEFAULT, kGamma, 1);
  // Metadata chunks are read only when asked for, within the limits above and kChunkCacheMax.
  if (s.Metadata) {
    static const png_byte kExif[] = {'e', 'X', 'I', 'f', 0};
    static const png_byte kAll[] = {'e', 'X', 'I', 'f', 0, 'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0};
    png.png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_AS_DEFAULT, s.ExifOnly ? kExif : kAll, s.ExifOnly ? 1 : 3);
    png.png_set_chunk_cache_max(s.Png, kChunkCacheMax);
  }
  png.png_read_info(s.Png, s.Info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png.png_get_IHDR(s.Png, s.Info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  const bool transparency = png.png_get_valid(s.Png, s.Info, PNG_INFO_tRNS) != 0;
  const bool alpha = transparency || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  CheckDataCanFit(width, height, uint64_t{png.png_get_channels(s.Png, s.Info)} * bitDepth, s.StreamBytes);
  // The picture's rows are the row buffer libpng reads into. They are made before libpng
  // allocates its own row buffers, and only after the size checks above.
  try {
    s.Picture.SetPixelFormat(alpha ? pf32bit : pf24bit);
    s.Picture.SetSize(static_cast<int>(width), static_cast<int>(height));
  } catch (const Exception&) {
    throw Exception("Read data from file error");
  }

  if (bitDepth == 16) {
    png.png_set_swap(s.Png);
    png.png_set_scale_16(s.Png);  // rounds to 8 bits; the swap then has nothing left to do
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png.png_set_expand(s.Png);
  if (bitDepth < 8) {
    png.png_set_packing(s.Png);
    if (colorType == PNG_COLOR_TYPE_GRAY) png.png_set_expand(s.Png);
  }
  if (transparency) png.png_set_expand(s.Png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png.png_set_gray_to_rgb(s.Png);
  double fileGamma = 0;
  if (png.png_get_gAMA(s.Png, s.Info, &fileGamma) && !IsDisplayGamma(fileGamma))
    png.png_set_gamma(s.Png, kDisplayGamma, fileGamma);
  // libpng hands the rows over in the bitmap's blue-green-red order, straight into its rows.
  png.png_set_bgr(s.Png);
  png.png_set_interlace_handling(s.Png);
  png.png_read_update_info(s.Png, s.Info);

  const size_t pixelBytes = alpha ? 4 : 3;
  if (png.png_get_rowbytes(s.Png, s.Info) != pixelBytes * width) throw Exception("Read data from file error");
  try {
    s.Rows.resize(height);
  } catch (const std::bad_alloc&) {
    throw Exception("Read data from file error");
  }
  for (png_uint_32 y = 0; y < height; ++y) s.Rows[y] = s.Picture.Bits() + y * s.Picture.RowBytes();
  png.png_read_image(s.Png, s.Rows.data());
  png.png_read_end(s.Png, s.Info);
  if (s.Metadata) CollectMetadata(s);
  return true;
}

// Reads a whole PNG from stream (which this takes over) into target; target changes only on
// success.
void ReadPNGStream(FILE* stream, uint64_t streamBytes, TBitmap& target, TPictureMetadata* metadata = nullptr,
                   bool exifOnly = false) {
  TReadSession session(stream, streamBytes);
  session.Metadata = metadata;
  session.ExifOnly = exifOnly;
  if (!RunRead(session)) throw Exception(session.Error.message);
  target.TakeOver(session.Picture);
  if (metadata) *metadata = std::move(session.Found);
}

struct TWriteSession {
  TWriteSession(FILE* stream, const TPictureMetadata* metadata) : Stream(stream), Metadata(metadata) {}
  ~TWriteSession() {
    if (Png) LibPNG().png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
  TWriteSession(const TWriteSession&) = delete;
  TWriteSession& operator=(const TWriteSession&) = delete;

  FILE* Stream;
  const TPictureMetadata* Metadata;  // may be null
  png_text Text{};
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngErrorState Error{};
};

// The rendering intent an sRGB chunk gives in place of profile: the one its header names.
int SrgbIntent(const std::string& profile) {
  constexpr size_t kIntentAt = 64;
  if (profile.size() < kIntentAt + 4) return PNG_sRGB_INTENT_PERCEPTUAL;
  const auto intent = static_cast<uint8_t>(profile[kIntentAt + 3]);
  const bool valid = profile[kIntentAt] == 0 && profile[kIntentAt + 1] == 0 && profile[kIntentAt + 2] == 0 &&
                     intent < PNG_sRGB_INTENT_LAST;
  return valid ? intent : PNG_sRGB_INTENT_PERCEPTUAL;
}

// The kept metadata blocks as chunks of the write in s; called inside a write's armed frame.
void SetMetadataChunks(TWriteSession& s) {
  const TLibPNGEntries& png = LibPNG();
  if (const TPictureMetadata* m = s.Metadata) {
    // libpng copies each block into its own structures; a profile it finds unfit for the
    // picture (a grey profile on colour pixels, a broken header) it leaves out with a warning.
    if (!m->Exif.empty())
      png.png_set_eXIf_1(s.Png, s.Info, static_cast<png_uint_32>(m->Exif.size()),
                         reinterpret_cast<png_bytep>(const_cast<char*>(m->Exif.data())));
    if (m->IccIsSrgb)
      png.png_set_sRGB(s.Png, s.Info, SrgbIntent(m->Icc));
    else if (!m->Icc.empty())
      png.png_set_iCCP(s.Png, s.Info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                       reinterpret_cast<png_const_bytep>(m->Icc.data()), static_cast<png_uint_32>(m->Icc.size()));
    if (!m->Xmp.empty()) {
      s.Text.compression = PNG_ITXT_COMPRESSION_NONE;
      s.Text.key = const_cast<char*>(kXmpKeyword);
      s.Text.text = const_cast<char*>(m->Xmp.c_str());
      s.Text.itxt_length = m->Xmp.size();
      png.png_set_text(s.Png, s.Info, &s.Text, 1);
    }
  }
}

// The libpng calls of one write up to the first row, for a picture of width x height pixels
// (alpha: RGBA); false when libpng reported an error (text in s.Error).
bool RunWriteHead(TWriteSession& s, int width, int height, bool alpha, int deepChannels = 0) {
  if (setjmp(s.Error.jump)) return false;
  const TLibPNGEntries& png = LibPNG();
  s.Png = png.png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.Error, OnPngError, OnPngWarning);
  if (!s.Png) throw Exception("Can't create a write structure for the PNG image");
  s.Info = png.png_create_info_struct(s.Png);
  if (!s.Info) throw Exception("Can't create info structure for the PNG image");
  png.png_init_io(s.Png, s.Stream);
  png.png_set_write_status_fn(s.Png, nullptr);
  png.png_set_user_limits(s.Png, kMaxWriteSide, kMaxWriteSide);
  // A metadata block libpng finds fault with (a profile it knows as broken or that does not fit
  // the pixels) is left out with a warning: it must never cost the picture.
  png.png_set_benign_errors(s.Png, 1);

  static const int kDeepTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                    PNG_COLOR_TYPE_RGB_ALPHA};
  png.png_set_IHDR(s.Png, s.Info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                   deepChannels > 0 ? 16 : 8,
                   deepChannels > 0 ? kDeepTypes[deepChannels] : alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  SetMetadataChunks(s);
  png.png_write_info(s.Png, s.Info);
  // libpng copies each row before transforming it, so it may read the picture's own rows.
  if (deepChannels == 0) png.png_set_bgr(s.Png);
  return true;
}

// The next count rows; false on libpng's error. Rows written a few at a time make the same
// file as all at once: libpng filters and compresses each row as it comes.
bool RunWriteRows(TWriteSession& s, png_bytepp rows, png_uint_32 count) {
  if (setjmp(s.Error.jump)) return false;
  LibPNG().png_write_rows(s.Png, rows, count);
  return true;
}

bool RunWriteEnd(TWriteSession& s) {
  if (setjmp(s.Error.jump)) return false;
  // Every chunk went out before the pixels; given the info again, libpng would repeat eXIf.
  LibPNG().png_write_end(s.Png, nullptr);
  LibPNG().png_write_flush(s.Png);
  return true;
}

// The deep read: a 16-bit file's samples as they are, into bytes (big-endian, as PNG holds them).
// deep false: the file is not one the deep path takes (8 bits or fewer, a transparency chunk, or a
// gamma the 8-bit reader would correct), nothing read. False on libpng's error.
bool RunDeepRead(TReadSession& s, std::vector<uint8_t>& bytes, TDeepBitmap& out, bool& deep) {
  if (setjmp(s.Error.jump)) return false;
  const TLibPNGEntries& png = LibPNG();
  s.Png = png.png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.Error, OnPngError, OnPngWarning);
  if (!s.Png) throw Exception("Can't create a read structure for the PNG image");
  s.Info = png.png_create_info_struct(s.Png);
  if (!s.Info) throw Exception("Can't create info structure for the PNG image");
  png.png_init_io(s.Png, s.Stream);
  png.png_set_read_status_fn(s.Png, nullptr);
  png.png_set_user_limits(s.Png, kMaxReadSide, kMaxReadSide);
  png.png_set_chunk_malloc_max(s.Png, kChunkMallocMax);
  png.png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kGamma[] = {'g', 'A', 'M', 'A', 0};
  png.png_set_keep_unknown_chunks(s.Png, PNG_HANDLE_CHUNK_AS_DEFAULT, kGamma, 1);
  png.png_read_info(s.Png, s.Info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png.png_get_IHDR(s.Png, s.Info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  double fileGamma = 0;
  deep = bitDepth == 16 && colorType != PNG_COLOR_TYPE_PALETTE && png.png_get_valid(s.Png, s.Info, PNG_INFO_tRNS) == 0 &&
         !(png.png_get_gAMA(s.Png, s.Info, &fileGamma) && !IsDisplayGamma(fileGamma));
  if (!deep) return true;
  const int channels = png.png_get_channels(s.Png, s.Info);
  CheckDataCanFit(width, height, uint64_t(channels) * 16, s.StreamBytes);
  png.png_set_interlace_handling(s.Png);
  png.png_read_update_info(s.Png, s.Info);
  const size_t rowBytes = size_t{width} * channels * 2;
  if (png.png_get_rowbytes(s.Png, s.Info) != rowBytes) throw Exception("Read data from file error");
  try {
    bytes.resize(rowBytes * height);
    s.Rows.resize(height);
    out.Samples.resize(bytes.size() / 2);
  } catch (const std::bad_alloc&) {
    throw Exception("Not enough memory");
  }
  for (png_uint_32 y = 0; y < height; ++y) s.Rows[y] = bytes.data() + y * rowBytes;
  png.png_read_image(s.Png, s.Rows.data());
  png.png_read_end(s.Png, nullptr);
  out.Width = static_cast<int>(width);
  out.Height = static_cast<int>(height);
  out.Channels = channels;
  return true;
}

// Writes picture; the library must be bound (the writer binds it once more).
void WriteBound(const TBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata = nullptr) {
  TPngRowWriter writer(fileName, picture.Width(), picture.Height(), picture.PixelFormat(), metadata);
  writer.Write(picture, 0, picture.Height());
  writer.Finish();
}


// ---- The smallest layout (--png-optimise)
// A picture's pixels as one PNG layout: colour type, bit depth, palette with its transparency,
// and the samples one byte each (libpng packs those below 8 bits).
struct TPngLayout {
  int ColourType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;  // the first entries' alphas; the rest are opaque
  int Channels = 3;
  std::vector<uint8_t> Samples;
};

// The grey depth below 8 bits that holds every grey value exactly (libpng widens a d-bit sample
// by repeating its bits, which is v * 255 / (2^d - 1)); 8 when none does.
int GreyDepth(const std::vector<bool>& used) {
  for (int depth : {1, 2, 4}) {
    const int step = 255 / ((1 << depth) - 1);
    bool fits = true;
    for (int v = 0; v < 256 && fits; ++v) fits = !used[static_cast<size_t>(v)] || v % step == 0;
    if (fits) return depth;
  }
  return 8;
}

// An ICC profile is made for one colour model; a grey file must not carry an RGB profile.
bool GreyMayCarry(const TPictureMetadata* metadata) {
  if (!metadata || metadata->Icc.empty() || metadata->IccIsSrgb) return true;
  return metadata->Icc.size() >= 20 && metadata->Icc.compare(16, 4, "GRAY") == 0;
}

// The layouts worth trying for picture (24 or 32 bits, blue first): the plainest direct one and,
// with 256 colours or fewer, a palette.
std::vector<TPngLayout> LayoutsFor(const TBitmap& picture, const TPictureMetadata* metadata) {
  const int width = picture.Width(), height = picture.Height();
  const bool hasAlphaChannel = picture.PixelFormat() == pf32bit;
  const size_t step = hasAlphaChannel ? 4 : 3;
  bool alpha = false, grey = GreyMayCarry(metadata);
  std::vector<bool> greyUsed(256, false);
  // Colours as 0xAARRGGBB, up to 257 of them: more means no palette.
  std::vector<uint32_t> colours;
  colours.reserve(257);
  auto pixelKey = [&](const uint8_t* p) {
    const uint32_t a = hasAlphaChannel ? p[3] : 255u;
    return a << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  bool paletteFits = true;
  uint32_t last = 0;
  bool haveLast = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < width; ++x, p += step) {
      if (hasAlphaChannel && p[3] != 255) alpha = true;
      if (grey) {
        if (p[0] != p[1] || p[1] != p[2]) grey = false;
        else greyUsed[p[0]] = true;
      }
      if (!paletteFits) continue;
      const uint32_t key = pixelKey(p);
      if (haveLast && key == last) continue;
      last = key;
      haveLast = true;
      if (std::find(colours.begin(), colours.end(), key) != colours.end()) continue;
      colours.push_back(key);
      if (colours.size() > 256) paletteFits = false;
    }
  }
  std::vector<TPngLayout> layouts;
  TPngLayout direct;
  if (grey) {
    direct.ColourType = alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    direct.BitDepth = alpha ? 8 : GreyDepth(greyUsed);
    direct.Channels = alpha ? 2 : 1;
  } else {
    direct.ColourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    direct.Channels = alpha ? 4 : 3;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  direct.Samples.resize(pixels * static_cast<size_t>(direct.Channels));
  const int greyDivisor = 255 / ((1 << direct.BitDepth) - 1);
  uint8_t* out = direct.Samples.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < width; ++x, p += step) {
      if (grey) {
        *out++ = static_cast<uint8_t>(p[0] / greyDivisor);
      } else {
        *out++ = p[2];
        *out++ = p[1];
        *out++ = p[0];
      }
      if (alpha) *out++ = p[3];
    }
  }
  layouts.push_back(std::move(direct));
  // A grey picture at its lowest depth is already as narrow as a palette of as many entries.
  if (paletteFits && !(grey && !alpha && layouts[0].BitDepth < 8)) {
    TPngLayout palette;
    palette.ColourType = PNG_COLOR_TYPE_PALETTE;
    palette.Channels = 1;
    const size_t count = colours.size();
    palette.BitDepth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    // Translucent entries first, so the transparency chunk ends at the last of them.
    std::stable_sort(colours.begin(), colours.end(), [](uint32_t a, uint32_t b) { return (a >> 24) < (b >> 24); });
    for (uint32_t c : colours) {
      palette.Palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                          static_cast<png_byte>(c)});
      if ((c >> 24) != 255) palette.PaletteAlpha.push_back(static_cast<png_byte>(c >> 24));
    }
    palette.Samples.resize(pixels);
    uint8_t* index = palette.Samples.data();
    uint32_t lastKey = 0;
    uint8_t lastIndex = 0;
    bool haveLastKey = false;
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < width; ++x, p += step) {
        const uint32_t key = pixelKey(p);
        if (!haveLastKey || key != lastKey) {
          lastIndex = static_cast<uint8_t>(std::find(colours.begin(), colours.end(), key) - colours.begin());
          lastKey = key;
          haveLastKey = true;
        }
        *index++ = lastIndex;
      }
    }
    layouts.push_back(std::move(palette));
  }
  return layouts;
}

// One complete file of layout into s.Stream, deflated at level 9 with the filters given.
bool RunWriteLayout(TWriteSession& s, int width, int height, const TPngLayout& layout, int filters,
                    std::vector<png_bytep>& rows) {
  if (setjmp(s.Error.jump)) return false;
  const TLibPNGEntries& png = LibPNG();
  s.Png = png.png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.Error, OnPngError, OnPngWarning);
  if (!s.Png) throw Exception("Can't create a write structure for the PNG image");
  s.Info = png.png_create_info_struct(s.Png);
  if (!s.Info) throw Exception("Can't create info structure for the PNG image");
  png.png_init_io(s.Png, s.Stream);
  png.png_set_user_limits(s.Png, kMaxWriteSide, kMaxWriteSide);
  png.png_set_benign_errors(s.Png, 1);
  png.png_set_compression_level(s.Png, 9);
  png.png_set_filter(s.Png, PNG_FILTER_TYPE_BASE, filters);
  png.png_set_IHDR(s.Png, s.Info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                   layout.BitDepth, layout.ColourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
  if (!layout.Palette.empty())
    png.png_set_PLTE(s.Png, s.Info, layout.Palette.data(), static_cast<int>(layout.Palette.size()));
  if (!layout.PaletteAlpha.empty())
    png.png_set_tRNS(s.Png, s.Info, layout.PaletteAlpha.data(), static_cast<int>(layout.PaletteAlpha.size()),
                     nullptr);
  SetMetadataChunks(s);
  png.png_write_info(s.Png, s.Info);
  if (layout.BitDepth < 8) png.png_set_packing(s.Png);
  png.png_write_rows(s.Png, rows.data(), static_cast<png_uint_32>(height));
  png.png_write_end(s.Png, nullptr);
  png.png_write_flush(s.Png);
  return true;
}

// Writes picture in the smallest of its layouts and filter choices; the library must be bound.
void WriteOptimised(const TBitmap& source, const std::string& fileName, const TPictureMetadata* metadata) {
  const TBitmap* picture = &source;
  TBitmap converted;
  if (source.PixelFormat() != pf24bit && source.PixelFormat() != pf32bit) {
    converted.SetSize(source.Width(), source.Height());
    converted.Draw(source);
    picture = &converted;
  }
  const int width = picture->Width(), height = picture->Height();
  std::vector<TPngLayout> layouts;
  try {
    layouts = LayoutsFor(*picture, metadata);
  } catch (const std::bad_alloc&) {
    throw Exception("Stream write error");
  }
  std::string best;
  for (const TPngLayout& layout : layouts) {
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(layout.Channels);
    for (int y = 0; y < height; ++y)
      rows[static_cast<size_t>(y)] = const_cast<png_bytep>(layout.Samples.data()) + static_cast<size_t>(y) * rowBytes;
    // Palettes and packed grey usually deflate best unfiltered, the rest with libpng's choice
    // per row; both are tried.
    for (int filters : {PNG_FILTER_NONE, PNG_ALL_FILTERS}) {
      std::string bytes;
      TSafeFileWriter out(fileName, &bytes);
      {
        TWriteSession session(out.Stream(), metadata);
        if (!RunWriteLayout(session, width, height, layout, filters, rows)) throw Exception(session.Error.message);
      }
      out.Commit();
      if (best.empty() || bytes.size() < best.size()) best = std::move(bytes);
    }
  }
  std::optional<TSafeFileWriter> out;
  try {
    out.emplace(fileName);
  } catch (const Exception&) {
    throw Exception("Open file error");
  }
  if (!out->Write(best.data(), best.size())) throw Exception("Stream write error");
  out->Commit();
}
}  // namespace

TPNGImage::TPNGImage() { LibraryBound = BindLibPNG(); }

TPNGImage::~TPNGImage() {
  if (LibraryBound) ReleaseLibPNG();
}

void TPNGImage::LoadPNG(const std::string& fileName) {
  if (!LibraryBound) throw Exception(kNotBound);
  if (!FileExists(fileName)) throw Exception("File not found");
  FILE* stream = LibPNG().png_open_file(fileName.c_str(), "rb");
  if (!stream) {
    SetLastFileError(errno);
    throw Exception("Open file error");
  }
  struct stat st {};
  const uint64_t size = fstat(fileno(stream), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  ReadPNGStream(stream, size, *this);
}

void TPNGImage::LoadPNGFromBuffer(const uint8_t* data, size_t size, TPictureMetadata* metadata, bool exifOnly) {
  if (!LibraryBound) throw Exception(kNotBound);
  if (size >= 8) CheckChunkLengths(data, size);
  // A stdio stream over the buffer, so the same stream path as for files runs.
  FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (!stream) throw Exception("Open file error");
  ReadPNGStream(stream, size, *this, metadata, exifOnly);
}

void TPNGImage::SavePNG(const std::string& fileName) const {
  if (!LibraryBound) throw Exception(kNotBound);
  WriteBound(*this, fileName);
}

void TPNGImage::WritePNG(const TBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata) {
  TLibPNGBinding binding;
  if (!binding.Bound()) throw Exception(kNotBound);
  WriteBound(picture, fileName, metadata);
}

bool LoadDeepPNGFromBuffer(const uint8_t* data, size_t size, TDeepBitmap& picture) {
  TLibPNGBinding binding;
  if (!binding.Bound()) throw Exception(kNotBound);
  if (size >= 8) CheckChunkLengths(data, size);
  FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (!stream) throw Exception("Open file error");
  TReadSession session(stream, size);
  std::vector<uint8_t> bytes;
  TDeepBitmap read;
  bool deep = false;
  if (!RunDeepRead(session, bytes, read, deep)) throw Exception(session.Error.message);
  if (!deep) return false;
  for (size_t i = 0; i < read.Samples.size(); ++i)
    read.Samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  picture = std::move(read);
  return true;
}

void WriteDeepPNG(const TDeepBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata) {
  if (picture.Channels < 1 || picture.Channels > 4 ||
      picture.Samples.size() != size_t(picture.Width) * size_t(picture.Height) * size_t(picture.Channels))
    throw Exception("Stream write error");
  TLibPNGBinding binding;
  if (!binding.Bound()) throw Exception(kNotBound);
  std::optional<TSafeFileWriter> out;
  try {
    out.emplace(fileName);
  } catch (const Exception&) {
    throw Exception("Open file error");
  }
  std::optional<TWriteSession> session;
  session.emplace(out->Stream(), metadata);
  if (!RunWriteHead(*session, picture.Width, picture.Height, false, picture.Channels))
    throw Exception(session->Error.message);
  // PNG holds its samples big-endian; one row at a time keeps the copy small.
  const size_t rowSamples = size_t(picture.Width) * size_t(picture.Channels);
  std::vector<uint8_t> row(rowSamples * 2);
  for (int y = 0; y < picture.Height; ++y) {
    const uint16_t* from = picture.Samples.data() + size_t(y) * rowSamples;
    for (size_t i = 0; i < rowSamples; ++i) {
      row[2 * i] = static_cast<uint8_t>(from[i] >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(from[i]);
    }
    png_bytep rows[1] = {row.data()};
    if (!RunWriteRows(*session, rows, 1)) throw Exception(session->Error.message);
  }
  if (!RunWriteEnd(*session)) throw Exception(session->Error.message);
  session.reset();
  out->Commit();
}

std::string TPNGImage::EncodePNG(const TBitmap& picture, const TPictureMetadata* metadata) {
  if (picture.PixelFormat() != pf24bit && picture.PixelFormat() != pf32bit) throw Exception("Stream write error");
  TLibPNGBinding binding;
  if (!binding.Bound()) throw Exception(kNotBound);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) throw Exception("Not enough memory");
  // The stream is closed and its buffer freed on every way out, a throw included.
  struct TMemoryStream {
    FILE* Stream;
    char*& Buffer;
    ~TMemoryStream() {
      if (Stream) std::fclose(Stream);
      std::free(Buffer);
    }
  } guard{stream, buffer};
  bool written = false;
  std::string error;
  {
    TWriteSession session(stream, metadata);
    std::vector<png_bytep> rows(static_cast<size_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y)
      rows[static_cast<size_t>(y)] = const_cast<png_bytep>(picture.ScanLine(y));
    written = RunWriteHead(session, picture.Width(), picture.Height(), picture.PixelFormat() == pf32bit) &&
              RunWriteRows(session, rows.data(), static_cast<png_uint_32>(rows.size())) && RunWriteEnd(session);
    if (!written) error = session.Error.message;
  }
  if (!written) throw Exception(error);
  guard.Stream = nullptr;
  const bool closed = std::fclose(stream) == 0;  // the buffer and size are only final now
  std::string bytes = closed ? std::string(buffer, size) : std::string();
  if (!closed) throw Exception("Not enough memory");
  return bytes;
}

void TPNGImage::WriteOptimisedPNG(const TBitmap& picture, const std::string& fileName,
                                  const TPictureMetadata* metadata) {
  TLibPNGBinding binding;
  if (!binding.Bound()) throw Exception(kNotBound);
  WriteOptimised(picture, fileName, metadata);
}

void TPNGImage::SwapRedBlue(uint8_t* rows, int width, int height, int bitsPerPixel) {
  const size_t step = bitsPerPixel == 32 ? 4 : 3;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i, rows += step) std::swap(rows[0], rows[2]);
}

struct TPngRowWriter::TState {
  TLibPNGBinding binding;  // first in, last out: the library outlives the write structure
  std::optional<TSafeFileWriter> out;
  std::optional<TWriteSession> session;
  TBitmap converted;
  std::vector<png_bytep> rows;
};

TPngRowWriter::TPngRowWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                             const TPictureMetadata* metadata)
    : state_(std::make_unique<TState>()), width_(width), format_(format) {
  if (!state_->binding.Bound()) throw Exception(kNotBound);
  // The file appears under its name only once complete, so a failed write keeps what was there.
  try {
    state_->out.emplace(fileName);
  } catch (const Exception&) {
    throw Exception("Open file error");
  }
  state_->session.emplace(state_->out->Stream(), metadata);
  if (!RunWriteHead(*state_->session, width, height, format == pf32bit))
    throw Exception(state_->session->Error.message);
}

TPngRowWriter::~TPngRowWriter() = default;

void TPngRowWriter::Write(const TBitmap& band, int first, int count) {
  if (band.Width() != width_ || band.PixelFormat() != format_ || first < 0 || count < 0 ||
      first + count > band.Height())
    throw Exception("Stream write error");
  const TBitmap* rows = &band;
  if (format_ != pf24bit && format_ != pf32bit) {
    // Any other format is drawn onto 24 bits, pixel by pixel.
    state_->converted.SetSize(band.Width(), band.Height());
    state_->converted.Draw(band);
    rows = &state_->converted;
  }
  state_->rows.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    state_->rows[static_cast<size_t>(i)] = const_cast<png_bytep>(rows->ScanLine(first + i));
  if (!RunWriteRows(*state_->session, state_->rows.data(), static_cast<png_uint_32>(count)))
    throw Exception(state_->session->Error.message);
}

void TPngRowWriter::Finish() {
  if (!RunWriteEnd(*state_->session)) throw Exception(state_->session->Error.message);
  state_->session.reset();
  state_->out->Commit();
}

namespace {

bool IsPngContent(const uint8_t* data, size_t size) {
  return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0;
}

void LoadPngRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  TPNGImage image;
  image.LoadPNGFromBuffer(data, size, request.Metadata, request.ExifOnly);
  picture.TakeOver(image);
}

void SavePngRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  if (request.PngOptimise)
    TPNGImage::WriteOptimisedPNG(picture, fileName, request.Metadata);
  else
    TPNGImage::WritePNG(picture, fileName, request.Metadata);
}

// The optimised layout depends on every pixel, so its bands are gathered and written at Finish.
class TGatheredPngWriter final : public TRowWriter {
 public:
  TGatheredPngWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                     const TPictureMetadata* metadata)
      : fileName_(fileName), metadata_(metadata) {
    picture_.SetPixelFormat(format);
    picture_.SetSize(width, height);
  }
  void Write(const TBitmap& band, int first, int count) override {
    if (band.Width() != picture_.Width() || band.PixelFormat() != picture_.PixelFormat() || first < 0 ||
        count < 0 || first + count > band.Height() || next_ + count > picture_.Height())
      throw Exception("Stream write error");
    const size_t bytes = std::min(band.RowBytes(), picture_.RowBytes());
    for (int i = 0; i < count; ++i) std::memcpy(picture_.ScanLine(next_ + i), band.ScanLine(first + i), bytes);
    next_ += count;
  }
  void Finish() override { TPNGImage::WriteOptimisedPNG(picture_, fileName_, metadata_); }

 private:
  std::string fileName_;
  const TPictureMetadata* metadata_;
  TBitmap picture_;
  int next_ = 0;
};

std::unique_ptr<TRowWriter> NewPngRowWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                                            const TSaveRequest& request) {
  if (request.PngOptimise)
    return std::make_unique<TGatheredPngWriter>(fileName, width, height, format, request.Metadata);
  return std::make_unique<TPngRowWriter>(fileName, width, height, format, request.Metadata);
}

}  // namespace

const TPictureFormat kPngFormat = {
    .Id = "png",
    .DisplayName = "Portable Network Graphics files",
    .Extensions = ".png",
    .MimeTypes = "image/png",
    .IsContent = IsPngContent,
    .Load = LoadPngRecord,
    .Save = SavePngRecord,
    .SaveExtensions = ".png",
    .Alpha = true,
    .Metadata = mkExif | mkIcc | mkXmp,
    .SaveThrows = true,
    .OpenFrames = OpenAPNGFrames,
    .NewAnimationWriter = NewAPNGWriter,
    .NewRowWriter = NewPngRowWriter,
    .AnimationOnRequest = true,
};

}  // namespace kavlo
