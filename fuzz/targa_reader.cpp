// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the Targa reader over arbitrary bytes. Refusals are Exceptions; anything
// else escaping, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>

#include "picture/zutga.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kTargaFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TTGAImage image;
  try {
    image.LoadTGAFromBuffer(data, size, "fuzz.tga");
  } catch (const kavlo::Exception&) {
  }
  return 0;
}
