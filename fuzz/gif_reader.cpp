// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the GIF reader (our own records and LZW decoder) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/gif_files.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kGifFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TBitmap image;
  try {
    kavlo::LoadGIFFromBuffer(data, size, image, kFuzzMaxPixels);
  } catch (const kavlo::Exception& e) {
    fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
    return 0;
  }
  fuzz_outcome::CheckPicture(image);
  return 0;
}
