// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Animations: read as a sequence of whole frames, written frame by frame.
//
//  - A frame is the whole canvas as a viewer shows it at that moment (the format's disposal and
//    blending already applied), 32-bit with the alpha in its fourth byte, with its duration in
//    milliseconds as the file gives it (a GIF delay of 0 stays 0).
//  - LoopCount is the number of plays as browsers count them, whatever the format stores: 0
//    plays forever, n plays n times in all. A GIF's NETSCAPE count n repeats after the first
//    play (n + 1 plays; no extension: one play); WebP, APNG and JPEG XL store the plays.
//  - One frame at a time: a sequence holds only what composing the next frame needs, so the
//    pictures held at once do not grow with the number of frames; the picture cap counts them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

// Pictures of the canvas size a reader holds while it composes (its canvas, the copy a "restore
// to previous" frame needs, the frame it gives): the picture cap is checked against this many.
inline constexpr int kFramesHeldAtOnce = 3;
// The most frames a sequence is read with unless its caller sets fewer.
inline constexpr int kMaxAnimationFrames = 100000;

class TFrameSequence {
 public:
  virtual ~TFrameSequence() = default;
  int FrameCount = 0;
  int LoopCount = 0;
  int Width = 0;
  int Height = 0;
  // The ICC profile the frames' pixels are in, as the file holds it; empty: none (sRGB).
  std::string Icc;
  // The next frame into frame (pf32bit, Width x Height) and its duration; false after the last.
  // Throws Exception when the file fails part way.
  virtual bool Next(TBitmap& frame, int& durationMs) = 0;
};

// Takes frames of one size, one at a time, and gives the whole file at the end.
class TAnimationWriter {
 public:
  virtual ~TAnimationWriter() = default;
  virtual void Add(const TBitmap& frame, int durationMs) = 0;
  virtual std::string Finish() = 0;
};

// A format's animation reader: null when the file holds a single picture (read it as a still).
// The bytes must outlive the sequence. Throws Exception on a damaged file, more than maxFrames
// frames, or a canvas that kFramesHeldAtOnce times would pass maxPixels.
using TOpenFrames = std::unique_ptr<TFrameSequence> (*)(const uint8_t* data, size_t size, int64_t maxPixels,
                                                         int maxFrames);

}  // namespace kavlo
