// libFuzzer target: the HEIF and AVIF reader (libheif and its decoder plugins) over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/heif_files.h"
#include "platform/exception.h"

extern const char* const kFuzzExtensions = ".heic .heif .avif";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavlo::TBitmap image;
  kavlo::TPictureMetadata metadata;
  try {
    kavlo::LoadHEIFFromBuffer(data, size, image, &metadata, kFuzzMaxPixels);
  } catch (const kavlo::Exception& e) {
    fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
    return 0;
  }
  fuzz_outcome::CheckPicture(image);
  fuzz_outcome::Count(static_cast<uint32_t>(!metadata.Exif.empty() + 2 * !metadata.Icc.empty() + 4 * !metadata.Xmp.empty()));
  return 0;
}
