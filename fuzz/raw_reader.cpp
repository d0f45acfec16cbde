// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the camera raw reader (LibRaw's parsers, developing, the embedded preview)
// over arbitrary bytes; an odd length asks for the embedded preview, an even one develops.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/raw_files.h"

extern const char* const kFuzzExtensions = kavlo::kCameraRawFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_outcome::ReadWithMetadata([&](kavlo::TBitmap& image, kavlo::TPictureMetadata& metadata) {
    kavlo::TLoadRequest request;
    request.Metadata = &metadata;
    request.MaxPixels = kFuzzMaxPixels;
    request.RawPreview = size % 2 == 1;
    kavlo::LoadCameraRawFromBuffer(data, size, image, request);
  });
}
