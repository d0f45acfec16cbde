// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG files through libpng, bound at run time (see libPNG.h).
//
// Reading gives a 24-bit picture, or a 32-bit one whose fourth byte is the alpha when the file has
// an alpha channel or a transparency chunk; palette, grey and 16-bit files are converted on the
// way (16-bit samples are scaled to 8 bits; LoadDeepPNGFromBuffer keeps them). Writing gives an 8-bit RGB file for a 24-bit picture
// and RGBA for a 32-bit one; any other format is drawn onto a 24-bit picture first. Failures
// throw Exception with our fixed messages or libpng's own text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/picture_metadata.h"
#include "picture/picture_format.h"
#include "platform/bitmap.h"
#include "platform/deep_bitmap.h"

namespace kavlo {

class TPNGImage : public TBitmap {
 public:
  TPNGImage();   // binds the library: LibraryBound := BindLibPNG()
  ~TPNGImage() override;  // releases the binding once
  bool LibraryBound = false;
  // Throws Exception with the reader's messages. On failure the picture is left as it was.
  void LoadPNG(const std::string& fileName);
  void SavePNG(const std::string& fileName) const;
  // The reader over a whole file held in memory (no file-existence test). metadata, when given,
  // receives the eXIf chunk and, unless exifOnly, the ICC profile (iCCP) and the XMP packet
  // (iTXt "XML:com.adobe.xmp"); every other chunk outside the picture is skipped unread.
  void LoadPNGFromBuffer(const uint8_t* data, size_t size, TPictureMetadata* metadata = nullptr,
                         bool exifOnly = false);
  // Writes any picture exactly as SavePNG does, without copying it first. Binds for the call.
  // With metadata, its blocks go into eXIf, iCCP and iTXt chunks.
  static void WritePNG(const TBitmap& picture, const std::string& fileName,
                       const TPictureMetadata* metadata = nullptr);
  // The bytes WritePNG would write for a 24-bit or 32-bit picture, made in memory.
  static std::string EncodePNG(const TBitmap& picture, const TPictureMetadata* metadata = nullptr);
  // Writes the same pixels in the smallest layout that holds them exactly: no alpha when it is
  // opaque everywhere, grey when every pixel is, a palette for 256 colours or fewer, the fewest
  // bits per sample, deflate level 9 with the better of two filter choices. Binds for the call.
  static void WriteOptimisedPNG(const TBitmap& picture, const std::string& fileName,
                                const TPictureMetadata* metadata = nullptr);
  // Exchanges the first and third byte of every pixel of height rows of width pixels.
  static void SwapRedBlue(uint8_t* rows, int width, int height, int bitsPerPixel);
};

// A PNG file written a band of rows at a time, the very bytes WritePNG gives for the whole
// picture (which writes through it). Binds the library for its life. The file takes its name on
// Finish; a writer destroyed before that leaves nothing behind. Failures throw as WritePNG's do.
class TPngRowWriter final : public TRowWriter {
 public:
  // Opens fileName and writes the header and metadata chunks for a picture of width x height
  // pixels in format.
  TPngRowWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                const TPictureMetadata* metadata = nullptr);
  ~TPngRowWriter() override;
  TPngRowWriter(const TPngRowWriter&) = delete;
  TPngRowWriter& operator=(const TPngRowWriter&) = delete;

  void Write(const TBitmap& band, int first, int count) override;
  void Finish() override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  int width_;
  TPixelFormat format_;
};

// The samples of a 16-bit PNG (grey, grey and alpha, RGB, RGBA) as the file holds them, for a
// target that keeps 16 bits. False, the picture untouched, for a file the 8-bit reader must take:
// 8 bits or fewer, a palette, a transparency chunk, or a gamma the 8-bit reader corrects. Throws
// Exception as LoadPNGFromBuffer does for a damaged file.
bool LoadDeepPNGFromBuffer(const uint8_t* data, size_t size, TDeepBitmap& picture);
// Writes picture as a 16-bit PNG of its channels through the safe file writer, with metadata's
// blocks as WritePNG writes them; nothing is left behind on failure.
void WriteDeepPNG(const TDeepBitmap& picture, const std::string& fileName, const TPictureMetadata* metadata = nullptr);

// PNG files: read and written (through the run-time bound libpng).
extern const TPictureFormat kPngFormat;

}  // namespace kavlo
