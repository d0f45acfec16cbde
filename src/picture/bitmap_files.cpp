// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/bitmap_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "picture/byte_reader.h"
#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo {

namespace {

// File header: offsets from the start of the file.
enum FileHeader : size_t { FhType = 0, FhSize = 2, FhReserved = 6, FhOffBits = 10, FileHeaderSize = 14 };

// Windows information header: offsets from its start. The channel masks sit at IhRedMask both in
// the longer headers and after a 40-byte header, so one offset serves every version.
enum InfoHeader : size_t {
  IhSize = 0,
  IhWidth = 4,
  IhHeight = 8,
  IhPlanes = 12,
  IhBitCount = 14,
  IhCompression = 16,
  IhSizeImage = 20,
  IhXPelsPerMeter = 24,
  IhYPelsPerMeter = 28,
  IhClrUsed = 32,
  IhClrImportant = 36,
  InfoHeaderSize = 40,
  IhRedMask = 40,
  IhGreenMask = 44,
  IhBlueMask = 48,
  IhAlphaMask = 52,
  MasksEnd = 52,
  AlphaMaskEnd = 56,
};

// OS/2 core header: offsets from its start.
enum CoreHeader : size_t { ChSize = 0, ChWidth = 4, ChHeight = 6, ChPlanes = 8, ChBitCount = 10, CoreHeaderSize = 12 };

// Smallest Windows-style header we accept: the OS/2 2.x header cut after the bit count.
constexpr size_t kShortestInfoHeader = 16;

enum Compression : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6 };

constexpr uint16_t kSignature = 0x4D42;  // "BM"

const char* const kNotValid = "Bitmap image is not valid";
const char* const kReadError = "Stream read error";
const char* const kWriteError = "Stream write error";

struct TBmpHeader {
  uint32_t offBits = 0;
  uint32_t infoSize = 0;
  bool os2 = false;
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive here
  bool topDown = false;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t clrUsed = 0;
  std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
  size_t tableOffset = 0;           // first colour-table entry in the file
};

[[noreturn]] void Invalid() { throw Exception(kNotValid); }

// Stage 1 and 2: file header and information header (with the channel masks).
TBmpHeader ReadHeaders(const uint8_t* data, size_t size) {
  // Whatever does not start with "BM" is not a bitmap file, however short it is.
  if (size >= 2 && LE16(data + FhType) != kSignature) Invalid();
  TByteReader in(data, size);
  TBmpHeader h;
  in.Seek(FhOffBits);
  h.offBits = in.U32();

  const size_t info = FileHeaderSize;
  in.Seek(info + IhSize);
  h.infoSize = in.U32();
  if (h.infoSize == CoreHeaderSize) {
    in.Seek(info + ChWidth);
    h.os2 = true;
    h.width = in.U16();
    h.height = in.U16();
    h.planes = in.U16();
    h.bitCount = in.U16();
    h.tableOffset = info + CoreHeaderSize;
    return h;
  }
  if (h.infoSize < kShortestInfoHeader) Invalid();
  // The whole header must be present even where we use only its start.
  if (h.infoSize > size - info) throw TByteReader::EndOfData();
  // Fields past a short (OS/2 2.x) header read as 0.
  std::array<uint8_t, InfoHeaderSize> fields{};
  std::memcpy(fields.data(), data + info, std::min<size_t>(h.infoSize, InfoHeaderSize));
  h.width = static_cast<int32_t>(LE32(&fields[IhWidth]));
  const int32_t height = static_cast<int32_t>(LE32(&fields[IhHeight]));
  h.planes = LE16(&fields[IhPlanes]);
  h.bitCount = LE16(&fields[IhBitCount]);
  h.compression = LE32(&fields[IhCompression]);
  h.clrUsed = LE32(&fields[IhClrUsed]);
  if (height == INT32_MIN) Invalid();
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  h.tableOffset = info + h.infoSize;
  if (h.compression == kBiBitFields || h.compression == kBiAlphaBitFields) {
    // The masks are in the header from 52 bytes on, or follow a shorter one.
    const bool alpha = h.compression == kBiAlphaBitFields || h.infoSize >= AlphaMaskEnd;
    const size_t masksEnd = alpha ? AlphaMaskEnd : MasksEnd;
    in.Seek(info + IhRedMask);
    for (size_t i = 0; i < (alpha ? 4u : 3u); ++i) h.masks[i] = in.U32();
    h.tableOffset = std::max(h.tableOffset, info + masksEnd);
  }
  return h;
}

// Stage 3: everything the body relies on.
void Validate(const TBmpHeader& h) {
  if (h.planes != 1) Invalid();
  switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: Invalid();
  }
  switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8: if (h.bitCount != 8) Invalid(); break;
    case kBiRle4: if (h.bitCount != 4) Invalid(); break;
    case kBiBitFields:
    case kBiAlphaBitFields: if (h.bitCount != 16 && h.bitCount != 32) Invalid(); break;
    default: Invalid();
  }
  // Run-length pictures are always stored bottom-up.
  if (h.topDown && (h.compression == kBiRle8 || h.compression == kBiRle4)) Invalid();
  if (h.width < 0) Invalid();
}

// Number of colour-table entries the picture uses (and the file must hold).
size_t TableEntries(const TBmpHeader& h, size_t size) {
  if (h.bitCount > 8) return 0;
  const size_t full = size_t{1} << h.bitCount;
  if (!h.os2) return h.clrUsed == 0 ? full : std::min<size_t>(h.clrUsed, full);
  // OS/2 files have no count; a pixel-data offset inside the full table marks a shorter one.
  if (h.offBits >= h.tableOffset && h.offBits <= size) return std::min(full, (h.offBits - h.tableOffset) / 3);
  return full;
}

std::vector<TRGBQuad> ReadColourTable(const uint8_t* data, size_t size, const TBmpHeader& h, size_t entries) {
  const size_t entrySize = h.os2 ? 3 : 4;
  if (h.tableOffset > size || entries * entrySize > size - h.tableOffset) throw TByteReader::EndOfData();
  std::vector<TRGBQuad> palette;
  if (h.bitCount > 8) return palette;
  // Short tables are padded with black so that every index a pixel can hold has a colour.
  const size_t formatEntries = h.bitCount == 1 ? 2 : (h.bitCount == 8 ? 256 : 16);
  palette.resize(formatEntries);
  const uint8_t* p = data + h.tableOffset;
  for (size_t i = 0; i < entries; ++i, p += entrySize) palette[i] = TRGBQuad{p[0], p[1], p[2], 0};
  return palette;
}

inline uint8_t* RowOf(TBitmap& pic, const TBmpHeader& h, int fileRow) {
  const int y = h.topDown ? fileRow : h.height - 1 - fileRow;
  return pic.Bits() + static_cast<size_t>(y) * pic.RowBytes();
}

// Clears the bits past the last pixel in the last byte of a 1- or 4-bit row.
inline void MaskTail(uint8_t* row, size_t widthBits) {
  if (widthBits % 8) row[widthBits / 8] &= static_cast<uint8_t>(0xFF00u >> (widthBits % 8));
}

// Rows laid out as the bitmap lays them out: copied as they stand.
void DecodeDirect(const uint8_t* pixels, size_t avail, const TBmpHeader& h, TBitmap& pic) {
  const size_t stride = pic.RowBytes();
  const size_t widthBits = static_cast<size_t>(h.width) * h.bitCount;
  const size_t used = (widthBits + 7) / 8;
  for (int r = 0; r < h.height; ++r) {
    const size_t start = static_cast<size_t>(r) * stride;
    if (start >= avail) break;
    const size_t n = std::min(used, avail - start);
    uint8_t* row = RowOf(pic, h, r);
    std::memcpy(row, pixels + start, n);
    if (n == used) MaskTail(row, widthBits);
  }
}

// 2-bit rows become 4-bit rows with the same indices.
void DecodeTwoBit(const uint8_t* pixels, size_t avail, const TBmpHeader& h, TBitmap& pic) {
  const size_t fileStride = ((static_cast<size_t>(h.width) * 2 + 31) / 32) * 4;
  for (int r = 0; r < h.height; ++r) {
    const size_t start = static_cast<size_t>(r) * fileStride;
    if (start >= avail) break;
    const uint8_t* src = pixels + start;
    const size_t have = std::min(fileStride, avail - start);
    uint8_t* row = RowOf(pic, h, r);
    for (int x = 0; x < h.width && static_cast<size_t>(x / 4) < have; ++x) {
      const unsigned idx = (src[x / 4] >> (6 - 2 * (x % 4))) & 3u;
      row[x / 2] |= static_cast<uint8_t>((x & 1) ? idx : idx << 4);
    }
  }
}

struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;                  // span of the mask
  std::array<uint8_t, 256> lut{};  // spans of 8 bits or fewer: value -> 8 bits
};

TChannel MakeChannel(uint32_t mask) {
  TChannel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = std::countr_zero(mask);
  c.bits = 32 - std::countl_zero(mask) - c.shift;
  if (c.bits <= 8) {
    // Widen by repeating the top bits into the low bits, as the bitmap's own conversions do.
    for (uint32_t v = 0; v < (1u << c.bits); ++v) {
      uint32_t w = v << (8 - c.bits);
      for (int filled = c.bits; filled < 8; filled *= 2) w |= w >> filled;
      c.lut[v] = static_cast<uint8_t>(w);
    }
  }
  return c;
}

inline uint8_t Extract(uint32_t px, const TChannel& c) {
  if (c.bits == 0) return 0;
  const uint32_t v = (px & c.mask) >> c.shift;
  return c.bits <= 8 ? c.lut[v] : static_cast<uint8_t>(v >> (c.bits - 8));
}

// Bit-field pixels with masks the bitmap formats cannot hold: to 24 bits, or 32 with alpha.
void DecodeBitFields(const uint8_t* pixels, size_t avail, const TBmpHeader& h, TBitmap& pic) {
  const TChannel red = MakeChannel(h.masks[0]), green = MakeChannel(h.masks[1]), blue = MakeChannel(h.masks[2]),
                 alpha = MakeChannel(h.masks[3]);
  const bool withAlpha = h.masks[3] != 0;
  const size_t bytesIn = h.bitCount / 8;
  const size_t bytesOut = withAlpha ? 4 : 3;
  const size_t fileStride = ((static_cast<size_t>(h.width) * h.bitCount + 31) / 32) * 4;
  for (int r = 0; r < h.height; ++r) {
    const size_t start = static_cast<size_t>(r) * fileStride;
    if (start >= avail) break;
    const size_t count = std::min<size_t>(h.width, (avail - start) / bytesIn);
    const uint8_t* s = pixels + start;
    uint8_t* d = RowOf(pic, h, r);
    for (size_t x = 0; x < count; ++x, s += bytesIn, d += bytesOut) {
      const uint32_t px = bytesIn == 2 ? LE16(s) : LE32(s);
      d[0] = Extract(px, blue);
      d[1] = Extract(px, green);
      d[2] = Extract(px, red);
      if (withAlpha) d[3] = Extract(px, alpha);
    }
  }
}

// Run-length pictures (bottom-up only). Runs are clipped at the row end; a delta or an
// end-of-line past the last row ends the picture; pixels never reached stay 0.
void DecodeRle(const uint8_t* pixels, size_t avail, const TBmpHeader& h, TBitmap& pic) {
  const bool four = h.compression == kBiRle4;
  const int width = h.width;
  int x = 0;
  int line = 0;  // counted from the bottom row
  size_t pos = 0;
  auto put = [&](int px, unsigned value) {
    uint8_t* row = RowOf(pic, h, line);
    if (four) {
      uint8_t& b = row[px >> 1];
      b = (px & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (value << 4));
    } else {
      row[px] = static_cast<uint8_t>(value);
    }
  };
  while (line < h.height && avail - pos >= 2) {
    const unsigned count = pixels[pos];
    const unsigned code = pixels[pos + 1];
    pos += 2;
    if (count > 0) {
      const int n = std::min<int>(static_cast<int>(count), width - x);
      for (int i = 0; i < n; ++i) put(x + i, four ? ((i & 1) ? code & 0x0F : code >> 4) : code);
      x = std::min(width, x + static_cast<int>(count));
    } else if (code == 0) {
      x = 0;
      ++line;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (avail - pos < 2) break;
      x = std::min(width, x + pixels[pos]);
      line += pixels[pos + 1];
      pos += 2;
    } else {
      const size_t bytes = four ? (code + 1) / 2 : code;
      const size_t have = std::min(bytes, avail - pos);
      const uint8_t* src = pixels + pos;
      const int n = std::min<int>(static_cast<int>(code), width - x);
      for (int i = 0; i < n; ++i) {
        const size_t at = four ? static_cast<size_t>(i) / 2 : static_cast<size_t>(i);
        if (at >= have) break;
        put(x + i, four ? ((i & 1) ? src[at] & 0x0F : src[at] >> 4) : src[at]);
      }
      x = std::min(width, x + static_cast<int>(code));
      pos += std::min((bytes + 1) & ~size_t{1}, avail - pos);  // absolute runs end on a word boundary
    }
  }
}

TPixelFormat FormatFor(const TBmpHeader& h) {
  switch (h.bitCount) {
    case 1: return pf1bit;
    case 2:
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 24: return pf24bit;
    default: break;
  }
  if (h.compression == kBiRgb) return h.bitCount == 16 ? pf15bit : pf32bit;
  if (h.masks[3] == 0 && h.bitCount == 16) {
    if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F) return pf16bit;
    if (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F) return pf15bit;
  }
  return h.masks[3] != 0 ? pf32bit : pf24bit;
}

void Decode(const uint8_t* data, size_t size, TBitmap& bitmap, int64_t maxPixels) {
  // Stages: headers -> validation -> colour table -> allocation -> pixel data.
  const TBmpHeader h = ReadHeaders(data, size);
  Validate(h);
  const size_t entries = TableEntries(h, size);
  std::vector<TRGBQuad> palette = ReadColourTable(data, size, h, entries);
  const size_t tableEnd = h.tableOffset + entries * (h.os2 ? 3 : 4);
  // A data offset inside the headers or the table is not believed; one past the end means the
  // pixel data is missing altogether.
  const size_t dataOffset = h.offBits >= tableEnd ? std::min<size_t>(h.offBits, size) : tableEnd;

  if (int64_t{h.width} * h.height > maxPixels) throw Exception("Not enough memory");
  const TPixelFormat format = FormatFor(h);
  const bool direct = h.bitCount != 2 && (h.compression == kBiRgb || format == pf16bit || format == pf15bit);
  TBitmap pic;
  pic.SetPixelFormat(format);
  if (!palette.empty()) pic.SetPalette(std::move(palette));
  pic.SetSize(h.width, h.height);
  if (!pic.Empty()) {
    const uint8_t* pixels = data + dataOffset;
    const size_t avail = size - dataOffset;
    if (h.compression == kBiRle8 || h.compression == kBiRle4) DecodeRle(pixels, avail, h, pic);
    else if (h.bitCount == 2) DecodeTwoBit(pixels, avail, h, pic);
    else if (direct) DecodeDirect(pixels, avail, h, pic);
    else DecodeBitFields(pixels, avail, h, pic);
  }
  bitmap.TakeOver(pic);
  bitmap.SetOS2Format(h.os2);
}

// ---- writing ----------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Everything before the pixel rows: file header, information header, masks, colour table.
std::vector<uint8_t> BuildHeaders(const TBitmap& bitmap, bool os2, size_t imageBytes) {
  const TPixelFormat format = bitmap.PixelFormat();
  const int bits = bitmap.BitsPerPixel();
  const bool palette = bits <= 8;
  const bool masks = format == pf16bit;
  // The OS/2 table always has 2^bits entries; a Windows table holds the palette (a bitmap
  // without one gets a full table of black, which is how it shows such a picture).
  const size_t fullTable = size_t{1} << bits;
  const size_t paletteSize = bitmap.Palette().size();
  const size_t tableEntries =
      !palette ? 0 : (os2 || paletteSize == 0 ? fullTable : std::min(paletteSize, fullTable));
  const size_t infoSize = os2 ? size_t{CoreHeaderSize} : size_t{InfoHeaderSize};
  const size_t offBits = FileHeaderSize + infoSize + (masks ? 12 : 0) + tableEntries * (os2 ? 3 : 4);
  std::vector<uint8_t> out(offBits, 0);
  Put16(out, FhType, kSignature);
  Put32(out, FhSize, static_cast<uint32_t>(offBits + imageBytes));
  Put32(out, FhOffBits, static_cast<uint32_t>(offBits));
  const size_t info = FileHeaderSize;
  size_t table = info + infoSize;
  if (os2) {
    Put32(out, info + ChSize, CoreHeaderSize);
    Put16(out, info + ChWidth, static_cast<uint32_t>(bitmap.Width()));
    Put16(out, info + ChHeight, static_cast<uint32_t>(bitmap.Height()));
    Put16(out, info + ChPlanes, 1);
    Put16(out, info + ChBitCount, static_cast<uint32_t>(bits));
  } else {
    Put32(out, info + IhSize, InfoHeaderSize);
    Put32(out, info + IhWidth, static_cast<uint32_t>(bitmap.Width()));
    Put32(out, info + IhHeight, static_cast<uint32_t>(bitmap.Height()));
    Put16(out, info + IhPlanes, 1);
    Put16(out, info + IhBitCount, static_cast<uint32_t>(bits));
    Put32(out, info + IhCompression, masks ? kBiBitFields : kBiRgb);
    Put32(out, info + IhSizeImage, static_cast<uint32_t>(imageBytes));
    Put32(out, info + IhClrUsed, static_cast<uint32_t>(tableEntries));
    if (masks) {
      Put32(out, info + IhRedMask, 0xF800);
      Put32(out, info + IhGreenMask, 0x07E0);
      Put32(out, info + IhBlueMask, 0x001F);
      table += 12;
    }
  }
  const auto& pal = bitmap.Palette();
  for (size_t i = 0; i < tableEntries && i < pal.size(); ++i) {
    uint8_t* e = out.data() + table + i * (os2 ? 3 : 4);
    e[0] = pal[i].rgbBlue;
    e[1] = pal[i].rgbGreen;
    e[2] = pal[i].rgbRed;
  }
  return out;
}

void WriteAll(TSafeFileWriter& out, const void* data, size_t size) {
  if (!out.Write(data, size)) throw Exception(kWriteError);
}

}  // namespace

void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap) {
  LoadBitmapFromBuffer(data, size, bitmap, kMaxPicturePixels);
}

void LoadBitmapFromBuffer(const uint8_t* data, size_t size, TBitmap& bitmap, int64_t maxPixels) {
  if (data == nullptr) size = 0;
  static const uint8_t kNothing = 0;
  try {
    Decode(size ? data : &kNothing, size, bitmap, maxPixels);
  } catch (const TByteReader::EndOfData&) {
    throw Exception(kReadError);
  } catch (const std::bad_alloc&) {
    throw Exception("Not enough memory");
  }
}

void LoadBitmapFile(const std::string& fileName, TBitmap& bitmap) {
  const TFileBytes bytes = ReadWholeFile(fileName);
  LoadBitmapFromBuffer(bytes.data(), bytes.size(), bitmap);
}

void SaveBitmapFile(const std::string& fileName, const TBitmap& bitmap) {
  const int bits = bitmap.BitsPerPixel();
  // The OS/2 core header holds 16-bit sizes and no masks; other pictures get the Windows form.
  const bool os2 = bitmap.OS2Format() && (bits == 1 || bits == 4 || bits == 8 || bits == 24) &&
                   bitmap.Width() <= 0xFFFF && bitmap.Height() <= 0xFFFF;
  const size_t stride = bitmap.RowBytes();
  const int height = bitmap.Empty() ? 0 : bitmap.Height();
  const size_t imageBytes = stride * static_cast<size_t>(height);
  const std::vector<uint8_t> headers = BuildHeaders(bitmap, os2, imageBytes);

  TSafeFileWriter out(fileName);
  WriteAll(out, headers.data(), headers.size());
  if (imageBytes > 0) {
    // Rows go bottom-up through a buffer of whole rows, so the stream sees few large writes;
    // padding bytes and the bits past the last pixel are written as 0.
    const size_t widthBits = static_cast<size_t>(bitmap.Width()) * bits;
    const size_t used = (widthBits + 7) / 8;
    constexpr size_t kChunkBytes = size_t{1} << 20;
    if (stride > kChunkBytes) {
      // Rows too long to buffer are written from the picture itself; only their ends are copied.
      const size_t whole = widthBits / 8;
      for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.Bits() + static_cast<size_t>(y) * stride;
        WriteAll(out, row, whole);
        uint8_t tail[4] = {0, 0, 0, 0};
        if (used > whole) tail[0] = row[whole];
        MaskTail(tail, widthBits % 8);
        WriteAll(out, tail, stride - whole);
      }
    } else {
      const size_t rowsPerChunk = std::min(kChunkBytes / stride, static_cast<size_t>(height));
      const size_t chunkBytes = rowsPerChunk * stride;
      const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(chunkBytes);
      int y = height - 1;
      while (y >= 0) {
        size_t filled = 0;
        for (; y >= 0 && filled < chunkBytes; --y, filled += stride) {
          uint8_t* dst = chunk.get() + filled;
          std::memcpy(dst, bitmap.Bits() + static_cast<size_t>(y) * stride, used);
          MaskTail(dst, widthBits);
          std::memset(dst + used, 0, stride - used);
        }
        WriteAll(out, chunk.get(), filled);
      }
    }
  }
  out.Commit();
}

namespace {

bool IsBitmapContent(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

void LoadBitmapRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  LoadBitmapFromBuffer(data, size, picture, request.MaxPixels);
}

void SaveBitmapRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest&) {
  SaveBitmapFile(fileName, picture);
}

}  // namespace

const TPictureFormat kBitmapFormat = {
    .Id = "bmp",
    .DisplayName = "Windows or OS/2 BitMap files",
    .Extensions = ".bmp .dib",
    .MimeTypes = "image/bmp image/x-bmp image/x-ms-bmp",
    .IsContent = IsBitmapContent,
    .Load = LoadBitmapRecord,
    .Save = SaveBitmapRecord,
    .SaveExtensions = ".bmp",
    .TellsRejection = true,
};

}  // namespace kavlo
