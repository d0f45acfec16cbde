// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the TIFF reader (libtiff over a memory stream) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/tiff_files.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kTiffFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadTIFFFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
