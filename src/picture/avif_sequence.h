// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AVIF image sequences through libavif (stills stay with libheif, see heif_files.h).
//
// Reading gives each frame of the sequence's track, decoded by aom, as a 32-bit picture (alpha
// 255 where the file has no alpha plane), with its duration in milliseconds. libavif 0.11 does
// not report the track's repetition count: every sequence is read as playing forever, and the
// sequences written play forever too. Writing encodes frames one by one by aom at the AVIF
// quality and speed of the still writer, 4:2:0, with an alpha plane when the first frame is
// 32-bit. Failures throw Exception with libavif's own text.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/picture_format.h"

namespace kavlo {

// The frames of an AVIF image sequence; null for a file holding one picture.
std::unique_ptr<TFrameSequence> OpenAVIFFrames(const uint8_t* data, size_t size, int64_t maxPixels = kMaxPicturePixels,
                                               int maxFrames = kMaxAnimationFrames);

// The first frame of an AVIF image sequence, 24-bit or 32-bit when the file has alpha, for a
// sequence that holds no still picture of its own (a track only) where libheif reads none.
// False when libavif finds no sequence or cannot decode its first frame.
bool LoadFirstAVIFFrame(const uint8_t* data, size_t size, TBitmap& picture, int64_t maxPixels = kMaxPicturePixels);

// A writer of AVIF sequences (TSaveRequest's Quality and Threads apply).
std::unique_ptr<TAnimationWriter> NewAVIFAnimationWriter(int width, int height, int loopCount,
                                                         const TSaveRequest& request);

// The aom constant-quality level (0 best .. 63) the AVIF writers give a quality of 0..100; the
// same formula libheif's aom encoder uses for the stills.
int AvifQualityToQuantizer(int quality);

}  // namespace kavlo
