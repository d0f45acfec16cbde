// libFuzzer target: the WebP reader (libwebp and its demux library) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/webp_files.h"
#include "platform/exception.h"

extern const char* const kFuzzExtensions = ".webp";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TBitmap image;
  kavlo::TPictureMetadata metadata;
  try {
    kavlo::LoadWebPFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  } catch (const kavlo::Exception& e) {
    fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
    return 0;
  }
  fuzz_outcome::CheckPicture(image);
  fuzz_outcome::Count(static_cast<uint32_t>(!metadata.Exif.empty() + 2 * !metadata.Icc.empty() + 4 * !metadata.Xmp.empty()));
  return 0;
}
