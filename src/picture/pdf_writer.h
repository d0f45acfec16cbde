// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PDF 1.4 document of pictures, one picture a page, written page by page into a sink so a
// document of many large pages never sits in memory whole. Each page is exactly its picture:
// width x height pixels at dpi make a page of width*72/dpi x height*72/dpi points. A JPEG is
// embedded as its own bytes (DCTDecode); any other picture as 8-bit RGB deflated with zlib,
// its alpha, when not opaque everywhere, as a grey soft mask. The file ends with a classic
// cross-reference table. Failures throw Exception whose text starts "PDF: ".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace kavlo {

// What a PDF reader needs to know of a JPEG to show it as it is: its size and its colour
// components (1 grey, 3 YCbCr/RGB). False for a file that is no JPEG, whose frame header is cut,
// or whose components a plain DeviceGray/DeviceRGB image cannot show (CMYK, arithmetic coding).
bool JpegFrameInfo(const uint8_t* data, size_t size, int& width, int& height, int& components);

class TPdfWriter {
 public:
  // sink takes the bytes in order; false fails the document ("PDF: write error").
  explicit TPdfWriter(std::function<bool(const void* data, size_t size)> sink);
  TPdfWriter(const TPdfWriter&) = delete;
  TPdfWriter& operator=(const TPdfWriter&) = delete;

  // A page showing the JPEG file's bytes unchanged; dpi sizes the page.
  void AddJpegPage(const uint8_t* data, size_t size, double dpi);
  // A page showing picture (any pixel format) losslessly.
  void AddPicturePage(const TBitmap& picture, double dpi);
  // The page tree, the catalogue, the cross-reference table and the trailer. A document needs
  // at least one page.
  void Finish();
  int PageCount() const { return static_cast<int>(pages_.size()); }

 private:
  int NewObject();           // the next object number; its offset is the current position
  void Put(const std::string& text);
  void Put(const void* data, size_t size);
  void PutPage(int image, int width, int height, double dpi);
  std::function<bool(const void*, size_t)> sink_;
  uint64_t position_ = 0;
  std::vector<uint64_t> offsets_;  // offsets_[n - 1]: where object n begins
  std::vector<int> pages_;         // the page objects, in order
  int pagesObject_ = 0;            // the page tree, numbered first so pages can name it
  bool finished_ = false;
};

}  // namespace kavlo
