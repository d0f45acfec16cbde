// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the WebP reader (libwebp and its demux library) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/webp_files.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kWebPFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadWebPFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
