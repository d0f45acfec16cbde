// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG files through libjpeg-turbo.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_metadata.h"
#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

class TJPGImage : public TBitmap {
 public:
  int32_t Quality = 0;
  // The last load ran out of data: libjpeg filled the rest of the picture in.
  bool EndedEarly = false;
  // Throws Exception("File not found" | "Read file error" | "JPEG error #%d").
  void LoadJPG(const std::string& fileName);
  // True on success; every failure throws.
  bool SaveJPG(const std::string& fileName);
  // The reader over a whole file held in memory. metadata, when given, receives the first EXIF
  // block (APP1 "Exif"), the ICC profile (APP2, every part), the first XMP packet (APP1) and the
  // Photoshop resources with the IPTC record (APP13, every part).
  void LoadJPGFromBuffer(const uint8_t* data, size_t size, TPictureMetadata* metadata = nullptr);
  // Writes any picture exactly as SaveJPG does at the given quality, without copying it first;
  // with metadata, its blocks go into the file's APP1, APP2 and APP13 markers. settings, when
  // given, adds its JPEG encoder settings (optimised tables, progressive scans, chroma sampling).
  static void WriteJPG(const TBitmap& picture, const std::string& fileName, int32_t quality,
                       const TPictureMetadata* metadata = nullptr, const TSaveRequest* settings = nullptr);
};

// JPEG files: read (.jpg, .jpeg, .jpe) and written (.jpg) at the JPEG quality setting.
extern const TPictureFormat kJpegFormat;

}  // namespace kavlo
