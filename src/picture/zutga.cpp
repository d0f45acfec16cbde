// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/zutga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/byte_reader.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Offsets of the 18-byte file header.
enum : size_t {
  IdLength = 0,
  ColorMapType = 1,
  ImageType = 2,
  ColorMapFirst = 3,
  ColorMapLength = 5,
  ColorMapEntrySize = 7,
  XOrigin = 8,
  YOrigin = 10,
  Width = 12,
  Height = 14,
  BitsPerPixel = 16,
  Descriptor = 17,
  HeaderSize = 18
};

// The two image types CheckTGAHeader lets through; it refuses every other value before any pixel
// is read.
enum : uint8_t { TypeTrueColor = 2, TypeRleTrueColor = 10 };
constexpr uint8_t kTopRowFirst = 0x20;  // descriptor bit 5
constexpr size_t kMaxRunPixels = 128;   // the most pixels one packet stands for

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

// Every failure for a short or cut-off file ends here, so header checks and run-length decoding
// report it in the same words.
[[noreturn]] void FailRead(const std::string& fileName) {
  throw Exception("Couldn't read file " + Quoted(fileName) + ".");
}

struct TTgaHeader {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  int width;
  int height;
  uint8_t bitsPerPixel;
  uint8_t descriptor;
};

// The caller must have made sure that p holds HeaderSize bytes; nothing is checked here. Sizes are
// two bytes each, so width and height lie in 0..65535.
TTgaHeader ParseHeader(const uint8_t* p) {
  TTgaHeader h;
  h.idLength = p[IdLength];
  h.colorMapType = p[ColorMapType];
  h.imageType = p[ImageType];
  h.width = LE16(p + Width);
  h.height = LE16(p + Height);
  h.bitsPerPixel = p[BitsPerPixel];
  h.descriptor = p[Descriptor];
  return h;
}

// The writer's header: an uncompressed true-colour file, everything else 0.
void BuildHeader(uint8_t (&header)[HeaderSize], int width, int height, int bits) {
  std::memset(header, 0, HeaderSize);
  header[ImageType] = TypeTrueColor;
  // Sizes go low byte first: a width of 800 (0x0320) is stored as 0x20, 0x03. Anything above
  // 0xFFFF would lose its upper bits, so WriteTGA refuses such pictures beforehand. The descriptor
  // stays 0, which the reader takes as bottom row first, the order WriteTGA writes.
  header[Width] = static_cast<uint8_t>(width);
  header[Width + 1] = static_cast<uint8_t>(width >> 8);
  header[Height] = static_cast<uint8_t>(height);
  header[Height + 1] = static_cast<uint8_t>(height >> 8);
  header[BitsPerPixel] = static_cast<uint8_t>(bits);
}

// Fills the picture from run-length packets. Packets run on across row ends; a packet reaching
// past the last pixel is cut off there, and data ending before the last pixel fails the read.
void DecodeRle(TByteReader& in, TBitmap& picture, int bytesPerPixel, bool topRowFirst,
               const std::string& fileName) {
  const int width = picture.Width();
  const int height = picture.Height();
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  int storedRow = 0;
  // Maps a row's place in the file to its place in the picture. With 10 rows stored bottom first,
  // stored row 0 is picture row 9.
  auto rowStart = [&](int stored) { return picture.ScanLine(topRowFirst ? stored : height - 1 - stored); };
  uint8_t* out = rowStart(0);
  size_t leftInRow = rowBytes;
  try {
    while (storedRow < height) {
      const uint8_t packet = in.U8();
      // The low seven bits hold the pixel count less one, the top bit tells the kind: 0x83 repeats
      // one pixel 4 times, 0x03 is followed by 4 separate pixels.
      size_t count = (packet & 0x7F) + 1u;
      const bool run = (packet & 0x80) != 0;
      const uint8_t* pixel = nullptr;
      if (run) {
        // Taken before the skip, so it keeps pointing at the packet's single pixel while the
        // reader moves on to the next packet.
        pixel = in.Current();
        in.Skip(static_cast<size_t>(bytesPerPixel));
      }
      // Splits a packet at row ends, since neighbouring file rows need not be neighbours in
      // memory. At the start of a row 100 pixels wide, a packet of 128 gives 100 pixels to that
      // row and 28 to the next.
      while (count > 0 && storedRow < height) {
        const size_t take = std::min(count, leftInRow / bytesPerPixel);
        const size_t bytes = take * bytesPerPixel;
        if (run) {
          for (size_t i = 0; i < bytes; i += bytesPerPixel) std::memcpy(out + i, pixel, bytesPerPixel);
        } else {
          in.Read(out, bytes);
        }
        out += bytes;
        leftInRow -= bytes;
        count -= take;
        if (leftInRow == 0) {
          // The row start is looked up only while rows remain; after the last one the index would
          // lie outside the picture.
          if (++storedRow < height) out = rowStart(storedRow);
          leftInRow = rowBytes;
        }
      }
    }
  } catch (const TByteReader::EndOfData&) {
    FailRead(fileName);
  }
}

}  // namespace

void TTGAImage::LoadTGA(const std::string& fileName) {
  if (!FileExists(fileName)) throw Exception("File not found");
  const TFileBytes file = ReadWholeFile(fileName);
  LoadTGAFromBuffer(file.data(), file.size(), fileName);
}

// Refuses a file before memory is taken for its pixels. The layout returned has a nonzero pixel
// count within the cap and a dataStart inside the file, which the loaders rely on. fileName serves
// the messages only.
TTgaLayout CheckTGAHeader(const uint8_t* data, size_t size, const std::string& fileName) {
  if (size < HeaderSize) FailRead(fileName);
  const TTgaHeader h = ParseHeader(data);
  if (h.imageType != TypeTrueColor && h.imageType != TypeRleTrueColor)
    throw Exception("Only support 24 or 32 bit images");
  if (h.colorMapType != 0)
    throw Exception("Couldn't load " + Quoted(fileName) + ". Colormapped TGA files not supported.");
  if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32)
    throw Exception("Couldn't load " + Quoted(fileName) + ". Only 24 and 32 bit TGA files supported.");
  TTgaLayout layout;
  layout.width = h.width;
  layout.height = h.height;
  layout.bytesPerPixel = h.bitsPerPixel / 8;
  layout.runLength = h.imageType == TypeRleTrueColor;
  layout.topRowFirst = (h.descriptor & kTopRowFirst) != 0;
  // Multiplied in 64 bits, because 65535 x 65535 does not fit an int.
  const int64_t pixels = int64_t{h.width} * h.height;
  if (pixels == 0 || pixels > kMaxPicturePixels) throw Exception("Not enough memory");

  // Everything the header promises is checked against the file before the picture is made.
  layout.dataStart = HeaderSize + h.idLength;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge remainder.
  if (layout.dataStart > size) FailRead(fileName);
  const uint64_t remaining = size - layout.dataStart;
  const uint64_t dataBytes = static_cast<uint64_t>(pixels) * layout.bytesPerPixel;
  if (!layout.runLength) {
    if (dataBytes > remaining) FailRead(fileName);
  } else {
    // The least a run-length file can take: full packets, each one count byte and one pixel. 1000
    // pixels need 8 packets, so 32 bytes at 24 bits. Passing this does not prove the data
    // complete, so DecodeRle still handles running out.
    const uint64_t packets = (static_cast<uint64_t>(pixels) + kMaxRunPixels - 1) / kMaxRunPixels;
    if (packets * (1u + layout.bytesPerPixel) > remaining) FailRead(fileName);
  }
  return layout;
}

// Decodes into a local picture and takes it over only at the end, so a failed load leaves this
// image as it was.
void TTGAImage::LoadTGAFromBuffer(const uint8_t* data, size_t size, const std::string& fileName) {
  const TTgaLayout layout = CheckTGAHeader(data, size, fileName);
  TByteReader in(data + layout.dataStart, size - layout.dataStart);
  TBitmap picture;
  picture.SetPixelFormat(layout.bytesPerPixel == 4 ? pf32bit : pf24bit);
  picture.SetSize(layout.width, layout.height);
  if (!layout.runLength) {
    const size_t rowBytes = static_cast<size_t>(layout.width) * layout.bytesPerPixel;
    for (int r = 0; r < layout.height; ++r) {
      // CheckTGAHeader has already proved that the uncompressed data covers every row, so whole
      // rows can be copied without a further length test.
      std::memcpy(picture.ScanLine(layout.topRowFirst ? r : layout.height - 1 - r), in.Current(), rowBytes);
      in.Skip(rowBytes);
    }
  } else {
    DecodeRle(in, picture, layout.bytesPerPixel, layout.topRowFirst, fileName);
  }
  TakeOver(picture);
}

void TTGAImage::SaveTGA(const std::string& fileName) const { WriteTGA(*this, fileName); }

void TTGAImage::WriteTGA(const TBitmap& picture, const std::string& fileName) {
  const int width = picture.Width();
  const int height = picture.Height();
  // The header holds 16-bit sizes; a larger picture cannot be written truthfully.
  if (width > 0xFFFF || height > 0xFFFF) throw Exception("Image too large for a TGA file");
  // The reader refuses a file with a zero side, so none is written.
  if (width <= 0 || height <= 0) throw Exception("Not enough memory");
  const TPixelFormat format = picture.PixelFormat();
  const bool direct = format == pf24bit || format == pf32bit;
  const int bits = format == pf32bit ? 32 : 24;
  const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);

  uint8_t header[HeaderSize];
  BuildHeader(header, width, height, bits);

  std::vector<uint8_t> converted;
  std::vector<uint32_t> colours;
  if (!direct) {
    converted.resize(rowBytes);
    colours.resize(static_cast<size_t>(width));
  }

  // Opened only after the size checks, so a refused picture never touches the file.
  TSafeFileWriter out(fileName);
  if (!out.Write(header, sizeof header)) throw Exception("Disk write error");
  // The file holds the bottom row first.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = picture.ScanLine(y);
    if (!direct) {
      // Other formats go out as 24 bits, converted as a draw onto a 24-bit picture would.
      picture.DecodeRow(y, 0, width, colours.data());
      uint8_t* d = converted.data();
      // Lowest byte first: a colour value of 0x112233 goes out as 0x33, 0x22, 0x11.
      for (uint32_t c : colours) {
        *d++ = static_cast<uint8_t>(c);
        *d++ = static_cast<uint8_t>(c >> 8);
        *d++ = static_cast<uint8_t>(c >> 16);
      }
      row = converted.data();
    }
    if (!out.Write(row, rowBytes)) throw Exception("Disk write error");
  }
  // Buffered bytes may fail only when flushed. Checking that before Commit keeps an incomplete
  // file from taking the name.
  if (std::fflush(out.Stream()) != 0) throw Exception("Disk write error");
  out.Commit();
}

namespace {

// The name in the request is used for error messages; the pixels come from data alone.
void LoadTargaRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  TTGAImage image;
  image.LoadTGAFromBuffer(data, size, request.FileName);
  picture.TakeOver(image);
}

// The request is ignored, so save settings and metadata have no effect on a Targa file.
void SaveTargaRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest&) {
  TTGAImage::WriteTGA(picture, fileName);
}

}  // namespace

// Reads several extensions but writes only .tga. With IsContent null, the record offers no test
// for recognising the format by its bytes.
const TPictureFormat kTargaFormat = {
    .Id = "tga",
    .DisplayName = "Truevision Targa files",
    // The other spellings the desktop's MIME database gives image/x-tga.
    .Extensions = ".tga .icb .tpic .vda .vst",
    .MimeTypes = "image/x-tga image/x-targa",
    .IsContent = nullptr,
    .Load = LoadTargaRecord,
    .Save = SaveTargaRecord,
    .SaveExtensions = ".tga",
    .Alpha = true,
    .SaveThrows = true,
};

}  // namespace kavlo
