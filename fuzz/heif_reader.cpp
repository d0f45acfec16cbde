// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the HEIF and AVIF reader (libheif and its decoder plugins) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/heif_files.h"

extern const char* const kFuzzExtensions = ".heic .heif .avif";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadHEIFFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
