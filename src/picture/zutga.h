// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Truevision Targa files: types 2 and 10, 24 and 32 bits per pixel.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// What a file's header promises, checked against the file: the stage before anything is
// allocated.
struct TTgaLayout {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  bool runLength = false;
  bool topRowFirst = false;
  size_t dataStart = 0;
};
// Throws the reader's exception for a header the reader refuses or the file cannot hold
// (uncompressed data must fit the file; a run-length stream expands at most 128 times).
TTgaLayout CheckTGAHeader(const uint8_t* data, size_t size, const std::string& fileName);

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

// Targa files, read by their extension alone (the format has no signature) and written.
extern const TPictureFormat kTargaFormat;

}  // namespace kavlo
