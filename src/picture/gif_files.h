// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GIF files: read by our own decoder as browsers read them (minimum code sizes up to 11, a full
// code table kept without a clear code, no colour table at all), written through giflib with
// colours reduced by libimagequant where they do not fit.
//
// The first frame is composed on the file's logical screen (widened when the frame reaches past
// it). Pixels of the transparent colour and the screen the frame leaves uncovered are
// transparent: the picture is then 32-bit with the alpha in its fourth byte, otherwise 24-bit.
// Failures throw Exception (a writer's with giflib's own text).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

// Reads the first frame of a whole GIF file held in memory; picture changes only on success.
// maxPixels lowers the picture cap (fuzz targets keep their inputs fast so).
void LoadGIFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, int64_t maxPixels = kMaxPicturePixels);
void LoadGIFFile(const std::string& fileName, TBitmap& picture);
// The frames of an animated GIF, each composed as its disposal method says (the background
// disposal leaves the rectangle transparent, as browsers show it); null for a single picture.
std::unique_ptr<TFrameSequence> OpenGIFFrames(const uint8_t* data, size_t size, int64_t maxPixels = kMaxPicturePixels,
                                              int maxFrames = kMaxAnimationFrames);

// Writes picture as a one-frame GIF through the safe file writer: its colours exactly when they
// fit in one table (256 colours, or 255 and a transparent index), otherwise at most 256 chosen
// by libimagequant, dithered; alpha below 128 transparent. Failures throw Exception.
void SaveGIFFile(const TBitmap& picture, const std::string& fileName);

extern const TPictureFormat kGifFormat;

}  // namespace kavlo
