// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the TIFF reader (libtiff over a memory stream) over arbitrary bytes, its
// pages counted and the second one read as a many-page conversion reads it.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/tiff_files.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kTiffFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int pages = kavlo::TIFFPageCount(data, size);
  if (pages < 0 || pages > kavlo::kMaxTiffPages) __builtin_trap();
  if (pages > 1) {
    fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
      kavlo::LoadTIFFPage(data, size, 1, image, &metadata, kFuzzMaxPixels);
    });
  }
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadTIFFFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
