// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Animated PNG (APNG) written frame by frame over the PNG encoder: each frame is encoded by
// libpng as a PNG of its own, and its IDAT data is carried over as the frame's IDAT (first
// frame) or fdAT chunks, with acTL and fcTL written here.
//
//  - Every frame is 8-bit RGBA (a 24-bit frame is opaque), as one IHDR holds for all of them.
//  - The first frame is the default image and covers the canvas; each later one is the
//    rectangle of pixels that changed since the frame before it (at least 1 x 1), with no
//    disposal and the source blend, so the canvas after a frame is exactly that frame.
//  - A duration in milliseconds is stored as a reduced fraction of a second (ms/1000, or in
//    hundredths or seconds when it passes 65,535); the loop count is the plays (0: forever),
//    as num_plays stores them.
//  - The metadata of TSaveRequest goes into the chunks before the first frame, as for a still.
#include <memory>

#include "picture/picture_format.h"

namespace kavlo {

std::unique_ptr<TAnimationWriter> NewAPNGWriter(int width, int height, int loopCount, const TSaveRequest& request);

// The fraction of a second an fcTL stores for durationMs: numerator and denominator, each at
// most 65,535.
void APNGDelay(int durationMs, uint16_t& numerator, uint16_t& denominator);

}  // namespace kavlo
