// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the SVG reader (librsvg and cairo) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/svg_files.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kSvgFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TBitmap image;
  try {
    kavlo::LoadSvgFromBuffer(data, size, image, 0, kFuzzMaxPixels);
  } catch (const kavlo::Exception& e) {
    fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
    return 0;
  }
  fuzz_outcome::CheckPicture(image);
  return 0;
}
