// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the JPEG reader over arbitrary bytes, with its metadata blocks sent through
// the paths a conversion takes them, and the survey of the parts beside the picture (a motion
// photo's video, a gain map) with the XMP edits that follow a part left out. Refusals are Exceptions; anything else
// escaping, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <string>

#include "metadata_paths.h"
#include "picture/source_parts.h"
#include "picture/zujpg.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kJpegFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kavlo::TSourceParts parts = kavlo::SurveySourceParts(data, size);
  // The video always leaves the picture something before it.
  if (parts.VideoBytes != 0 && parts.VideoBytes >= size) __builtin_trap();
  const std::string xmp = kavlo::JpegXmpPacket(data, size);
  if (kavlo::XmpWithoutMotionPhoto(xmp).size() > xmp.size() || kavlo::XmpWithoutGainMap(xmp).size() > xmp.size())
    __builtin_trap();  // properties only ever go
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
