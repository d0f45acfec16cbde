// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the bitmap-file reader. A kavlo::Exception is the reader's clean
// refusal; anything else that escapes, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>

#include "picture/bitmap_files.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kBitmapFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TBitmap bitmap;
  try {
    // Pictures up to 2^22 pixels: the same checks as the full cap, without gigabyte
    // allocations that would slow the search down to a crawl.
    kavlo::LoadBitmapFromBuffer(data, size, bitmap, int64_t{1} << 22);
  } catch (const kavlo::Exception&) {
    return 0;
  }
  // Touch the first and last rows, so a wrong size or stride shows up here.
  if (!bitmap.Empty()) {
    uint32_t sum = 0;
    for (int y : {0, bitmap.Height() - 1}) {
      const uint8_t* row = bitmap.ScanLine(y);
      for (size_t i = 0; i < bitmap.RowBytes(); ++i) sum += row[i];
    }
    asm volatile("" : : "r"(sum) : "memory");  // keep the reads
  }
  return 0;
}
