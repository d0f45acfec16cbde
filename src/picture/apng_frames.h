// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Animated PNG (APNG) read frame by frame. libpng 1.6 as Debian ships it has no APNG entries, so
// the chunks are parsed here (acTL, fcTL, fdAT) and each frame is rebuilt as a PNG stream of its
// own (the file's IHDR at the frame's size, the chunks before the first IDAT that decoding needs,
// the frame's data as IDAT) which the PNG reader decodes through libpng.
//
//  - A file with no acTL before its first IDAT, or with fewer than two frames, is a still: null.
//  - The default image is the first frame when an fcTL comes before the IDAT; otherwise it is
//    the still picture only, and the animation is the fdAT frames.
//  - Every fcTL is checked against the canvas and the file before anything is decoded; disposal
//    (none, background, previous) and blending (source, over) are applied as browsers do.
//  - The canvas counts kFramesHeldAtOnce + 1 times against the picture cap: the decoded frame
//    is held beside the canvas, the copy "previous" needs and the frame given.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/frame_sequence.h"
#include "platform/bitmap.h"

namespace kavlo {

std::unique_ptr<TFrameSequence> OpenAPNGFrames(const uint8_t* data, size_t size, int64_t maxPixels = kMaxPicturePixels,
                                               int maxFrames = kMaxAnimationFrames);

}  // namespace kavlo
