// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PNG reader (libpng through the run-time binding, over a stdio
// stream on the buffer), keeping its metadata chunks, which then go the paths a conversion takes. A kavlo::Exception is the reader's clean refusal; anything else that
// escapes, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library_outcome.h"
#include "picture/libPNG.h"
#include "metadata_paths.h"
#include "picture/zupng.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kPngFormat.Extensions;

namespace {

// libpng is loaded at run time and carries no coverage instrumentation: the shared outcome
// counters also count which chunk types an input holds, so inputs reaching new libpng checks stay.
using fuzz_outcome::Count;
using fuzz_outcome::Hash;

// Each chunk type with its position (first eight chunks) and whether its length is plausible.
void CountChunks(const uint8_t* data, size_t size) {
  size_t at = 8;
  for (int index = 0; at + 8 <= size && index < 64; ++index) {
    const uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                            (uint32_t{data[at + 2]} << 8) | data[at + 3];
    const std::string_view type(reinterpret_cast<const char*>(data + at + 4), 4);
    Count(Hash(type, static_cast<uint32_t>(index < 8 ? index : 8)));
    if (length > size - at - 8) break;
    at += 12 + size_t{length};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One binding for the whole run, so the library is not loaded and unloaded for every input.
  static const kavlo::TLibPNGBinding keepLoaded;
  CountChunks(data, size);
  kavlo::TPNGImage image;
  kavlo::TPictureMetadata metadata;
  try {
    image.LoadPNGFromBuffer(data, size, &metadata);
  } catch (const kavlo::Exception& e) {
    Count(Hash(e.what()));
    return 0;
  }
  fuzz_outcome::CheckPicture(image);
  FuzzMetadataPaths(metadata);
  return 0;
}
