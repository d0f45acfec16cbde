#pragma once
// PNG files through libpng, bound at run time (see libPNG.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

class TPNGImage : public TBitmap {
 public:
  TPNGImage();   // binds the library: LibraryBound := BindLibPNG()
  ~TPNGImage() override;  // releases the binding once
  bool LibraryBound = false;
  // Throws Exception with the reader's messages.
  void LoadPNG(const std::string& fileName);
  void SavePNG(const std::string& fileName) const;
  // The reader over a whole file held in memory (no file-existence test).
  void LoadPNGFromBuffer(const uint8_t* data, size_t size);
  // Writes any picture exactly as SavePNG does, without copying it first. Binds for the call.
  static void WritePNG(const TBitmap& picture, const std::string& fileName);
  // Exchanges the first and third byte of every pixel of height rows of width pixels.
  static void SwapRedBlue(uint8_t* rows, int width, int height, int bitsPerPixel);
};

}  // namespace kavlo
