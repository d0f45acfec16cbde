// libFuzzer target: the JPEG reader over arbitrary bytes. Refusals are Exceptions; anything else
// escaping, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>

#include "picture/zujpg.h"
#include "platform/exception.h"

extern const char* const kFuzzExtensions = ".jpg .jpeg";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TJPGImage image;
  try {
    image.LoadJPGFromBuffer(data, size);
  } catch (const kavlo::Exception&) {
  }
  return 0;
}
