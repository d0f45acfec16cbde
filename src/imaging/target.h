// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the picture operations put their result. A routine writes into destination directly
// when it already has the wanted format, palette and size (and is not the source); otherwise it
// writes into a fresh picture that replaces destination only when complete, so a failed
// allocation leaves destination as it was and source may be destination.
#include <vector>

#include "platform/bitmap.h"

namespace kavlo::imaging {

inline bool IsPaletteFormat(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

class TTarget {
 public:
  TTarget(TBitmap& destination, const TBitmap* source, TPixelFormat format, const std::vector<TRGBQuad>& palette,
          int width, int height)
      : destination_(destination) {
    const bool reuse = &destination != source && destination.PixelFormat() == format &&
                       destination.Width() == width && destination.Height() == height &&
                       (!IsPaletteFormat(format) || destination.Palette() == palette);
    if (reuse) {
      picture_ = &destination;
      return;
    }
    fresh_.SetPixelFormat(format);
    if (IsPaletteFormat(format)) fresh_.SetPalette(palette);
    fresh_.SetSize(width, height);
    picture_ = &fresh_;
  }
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;

  TBitmap& Picture() { return *picture_; }
  // Hands the finished picture to destination.
  void Commit() {
    if (picture_ == &fresh_) destination_.TakeOver(fresh_);
  }

 private:
  TBitmap& destination_;
  TBitmap fresh_;
  TBitmap* picture_ = nullptr;
};

}  // namespace kavlo::imaging
