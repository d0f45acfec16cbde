// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the JPEG XL reader (libjxl) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/jxl_files.h"

extern const char* const kFuzzExtensions = ".jxl";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadJXLFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
