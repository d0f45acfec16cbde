// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the JPEG reader over arbitrary bytes, with its metadata blocks sent through
// the paths a conversion takes them. Refusals are Exceptions; anything else
// escaping, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>

#include "metadata_paths.h"
#include "picture/zujpg.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kJpegFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TJPGImage image;
  kavlo::TPictureMetadata metadata;
  try {
    image.LoadJPGFromBuffer(data, size, &metadata);
  } catch (const kavlo::Exception&) {
    return 0;
  }
  FuzzMetadataPaths(metadata);
  return 0;
}
