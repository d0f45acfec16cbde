// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the HEIF and AVIF reader (libheif and its decoder plugins) over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library_outcome.h"
#include "picture/heif_files.h"

// The seeds of the extra folders are the files the two records read.
static const std::string kExtensions = std::string(kavlo::kHeifFormat.Extensions) + " " + kavlo::kAvifFormat.Extensions;
extern const char* const kFuzzExtensions = kExtensions.c_str();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::LoadHEIFFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  });
}
