// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the animation readers (GIF frames through our own decoder, WebP frames through
// libwebp's animation decoder, AVIF sequences through libavif and aom, JPEG XL animations through
// libjxl, APNG frames rebuilt as PNG streams for libpng) over arbitrary bytes, every frame
// composed and checked.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/format_table.h"
#include "platform/exception.h"

extern const char* const kFuzzExtensions = ".gif .webp .avif .avifs .jxl .png";

// A few frames are enough to reach every disposal and blending path; a small input claiming
// thousands of frames must be refused by the cap, not composed.
constexpr int kFuzzMaxFrames = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kavlo::TPictureFormat* format = kavlo::PictureFormatOfContent(data, size);
  if (format == nullptr || format->OpenFrames == nullptr) return 0;
  try {
    auto frames = format->OpenFrames(data, size, kFuzzMaxPixels, kFuzzMaxFrames);
    if (!frames) return 0;
    if (frames->FrameCount < 2 || frames->FrameCount > kFuzzMaxFrames) std::abort();
    kavlo::TBitmap frame;
    int duration = 0, count = 0;
    while (frames->Next(frame, duration)) {
      if (frame.Width() != frames->Width || frame.Height() != frames->Height || ++count > frames->FrameCount) std::abort();
      fuzz_outcome::CheckPicture(frame);
    }
    fuzz_outcome::Count(static_cast<uint32_t>(count));
  } catch (const kavlo::Exception& e) {
    fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
  }
  return 0;
}
