#pragma once
// Truevision Targa files: types 2 and 10, 24 and 32 bits per pixel.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

class TTGAImage : public TBitmap {
 public:
  // Throws Exception with the reader's messages.
  void LoadTGA(const std::string& fileName);
  // Writes this picture; the picture itself is not changed.
  void SaveTGA(const std::string& fileName) const;
  // The reader over a whole file held in memory; fileName only feeds the messages.
  void LoadTGAFromBuffer(const uint8_t* data, size_t size, const std::string& fileName);
  // Writes any picture exactly as SaveTGA does, without copying it first.
  static void WriteTGA(const TBitmap& picture, const std::string& fileName);
};

}  // namespace kavlo
