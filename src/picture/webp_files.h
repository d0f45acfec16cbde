// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// WebP files through libwebp and its demux library.
//
// Reading gives a 24-bit picture, or a 32-bit one whose fourth byte is the alpha when the file
// has alpha; an animated file gives its first frame as shown on its canvas. Writing gives a lossy
// file at a quality of 0..100, or a lossless one; a 32-bit picture keeps its fourth byte as alpha,
// any format other than 24/32-bit is drawn onto a 24-bit picture first. Failures throw Exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/picture_metadata.h"
#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// Reads a whole WebP file held in memory into picture; picture changes only on success. When
// metadata is given it receives the file's EXIF, ICC and XMP chunks.
// maxPixels lowers the picture cap (fuzz targets keep their inputs fast so).
void LoadWebPFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata = nullptr,
                       int64_t maxPixels = kMaxPicturePixels);
void LoadWebPFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata = nullptr);
// Writes picture through the safe file writer; nothing is left behind on failure. metadata, when
// given, goes into the RIFF EXIF, ICCP and "XMP " chunks (the extended format).
void SaveWebPFile(const TBitmap& picture, const std::string& fileName, int quality, bool lossless,
                  const TPictureMetadata* metadata = nullptr, std::string* memory = nullptr);

// The frames of an animated WebP as its canvas shows them; null for a still or one-frame file.
std::unique_ptr<TFrameSequence> OpenWebPFrames(const uint8_t* data, size_t size, int64_t maxPixels = kMaxPicturePixels,
                                               int maxFrames = kMaxAnimationFrames);

extern const TPictureFormat kWebPFormat;

}  // namespace kavlo
