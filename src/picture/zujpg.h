// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG files through libjpeg-turbo.
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A JPEG file's rows read top to bottom, a band at a time, for work that need not hold the whole
// picture: the very pixels LoadJPGFromBuffer gives, for colour files (3 bytes a pixel, B,G,R).
class TJpegRowReader {
 public:
  // Reads the header of the file held at data (the bytes stay the caller's and must outlive the
  // reader); metadata, when given, receives the blocks as LoadJPGFromBuffer gives them. Throws
  // Exception as LoadJPGFromBuffer does for a file it cannot read or a picture too large.
  TJpegRowReader(const uint8_t* data, size_t size, TPictureMetadata* metadata = nullptr);
  ~TJpegRowReader();
  TJpegRowReader(const TJpegRowReader&) = delete;
  TJpegRowReader& operator=(const TJpegRowReader&) = delete;

  // False for the files read otherwise (greyscale to a palette, CMYK through a profile): their
  // rows cannot be read here.
  bool Colour() const { return colour_; }
  int Width() const;
  int Height() const;
  // The next count rows into rows[0..count), each at least Width() * 3 bytes. Throws
  // Exception("JPEG error #n") when libjpeg fails, as the whole read would.
  void Read(uint8_t* const* rows, int count);
  // The file ran out of data: libjpeg made up the rows read since.
  bool EndedEarly() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  bool colour_ = false;
};

// A JPEG file written a band of rows at a time, the very bytes WriteJPG gives for the whole
// picture (which writes through it). The file takes its name on Finish; a writer destroyed
// before that leaves nothing behind.
class TJpegRowWriter final : public TRowWriter {
 public:
  // Opens fileName through the safe file writer and writes the header and the metadata for a
  // picture of width x height pixels in format; quality, metadata and settings as for WriteJPG
  // (settings->Memory: the bytes go there and no file is written).
  TJpegRowWriter(const std::string& fileName, int width, int height, TPixelFormat format, int32_t quality,
                 const TPictureMetadata* metadata = nullptr, const TSaveRequest* settings = nullptr);
  ~TJpegRowWriter() override;
  TJpegRowWriter(const TJpegRowWriter&) = delete;
  TJpegRowWriter& operator=(const TJpegRowWriter&) = delete;

  void Write(const TBitmap& band, int first, int count) override;
  void Finish() override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  int width_;
  TPixelFormat format_;
};

// JPEG files: read (.jpg, .jpeg, .jpe) and written (.jpg) at the JPEG quality setting.
extern const TPictureFormat kJpegFormat;

}  // namespace kavlo
