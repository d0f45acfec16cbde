// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the fuzz targets of the readers over system codec libraries (libwebp, libtiff,
// giflib, libheif). Those libraries carry no coverage instrumentation, so libFuzzer sees little
// of what an input does inside them; these counters (libFuzzer reads the section as extra
// features) tell it how each read ended, so inputs reaching new refusals or new picture shapes
// stay in the corpus. A kavlo::Exception is a clean refusal; anything else escaping, a crash or
// a sanitizer report is a bug.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture/picture_metadata.h"
#include "platform/bitmap.h"
#include "platform/exception.h"

// Pictures past 2^22 pixels are refused before they are allocated: a tiny input may claim a
// 16383 x 16383 canvas, and filling a gigabyte for each such input would leave the fuzzer few
// executions a second. The cap itself is the readers' CheckPictureSize, tested on its own.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

namespace fuzz_outcome {

__attribute__((section("__libfuzzer_extra_counters"))) inline uint8_t counters[4096];

inline void Count(uint32_t key) {
  uint8_t& c = counters[key % sizeof counters];
  if (c < 255) ++c;
}

inline uint32_t Hash(std::string_view text, uint32_t h = 2166136261u) {
  for (unsigned char ch : text) h = (h ^ ch) * 16777619u;
  return h;
}

// A picture read is 24- or 32-bit and never empty; its first and last rows are touched.
inline void CheckPicture(const kavlo::TBitmap& image) {
  if (image.Empty() || (image.PixelFormat() != kavlo::pf24bit && image.PixelFormat() != kavlo::pf32bit)) std::abort();
  Count(static_cast<uint32_t>(image.PixelFormat() * 64 + (image.Width() % 8) * 8 + image.Height() % 8));
  uint32_t sum = 0;
  for (int y : {0, image.Height() - 1}) {
    const uint8_t* row = image.ScanLine(y);
    for (size_t i = 0; i < image.RowBytes(); ++i) sum += row[i];
  }
  asm volatile("" : : "r"(sum) : "memory");  // keep the reads
}

// One input through a reader that also gives metadata: load(image, metadata) reads it.
template <class Load>
int ReadWithMetadata(Load load) {
  kavlo::TBitmap image;
  kavlo::TPictureMetadata metadata;
  try {
    load(image, metadata);
  } catch (const kavlo::Exception& e) {
    Count(Hash(e.what()));
    return 0;
  }
  CheckPicture(image);
  Count(static_cast<uint32_t>(!metadata.Exif.empty() + 2 * !metadata.Icc.empty() + 4 * !metadata.Xmp.empty()));
  return 0;
}

}  // namespace fuzz_outcome
