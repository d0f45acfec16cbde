// Feeds arbitrary bytes to the PNG reader (libpng through the run-time binding, over a stdio
// stream on the buffer), keeping its metadata chunks, which then go the paths a conversion takes. A kavlo::Exception is the reader's clean refusal; anything else that
// escapes, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture/libPNG.h"
#include "metadata_paths.h"
#include "picture/zupng.h"
#include "platform/exception.h"

extern const char* const kFuzzExtensions = ".png";

namespace {

// libpng is loaded at run time and carries no coverage instrumentation, so libFuzzer would see
// almost nothing of what an input does. These counters (libFuzzer reads the section as extra
// features) tell it which chunk types an input holds and how the read ended, so inputs that
// reach new libpng checks stay in the corpus.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t outcomeCounters[4096];

void Count(uint32_t key) {
  uint8_t& c = outcomeCounters[key % sizeof outcomeCounters];
  if (c < 255) ++c;
}

uint32_t Hash(std::string_view text, uint32_t h = 2166136261u) {
  for (unsigned char ch : text) h = (h ^ ch) * 16777619u;
  return h;
}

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
  // A picture read is 24- or 32-bit and never empty; touch its first and last rows.
  if (image.Empty() || (image.PixelFormat() != kavlo::pf24bit && image.PixelFormat() != kavlo::pf32bit))
    std::abort();
  Count(static_cast<uint32_t>(image.PixelFormat() * 64 + (image.Width() % 8) * 8 + image.Height() % 8));
  uint32_t sum = 0;
  for (int y : {0, image.Height() - 1}) {
    const uint8_t* row = image.ScanLine(y);
    for (size_t i = 0; i < image.RowBytes(); ++i) sum += row[i];
  }
  asm volatile("" : : "r"(sum) : "memory");  // keep the reads
  FuzzMetadataPaths(metadata);
  return 0;
}
