// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Producing a picture of a new size: nearest neighbour (rough), bilinear sampling plus a box
// average when reducing (smooth), and the same on a grid four times finer than the source
// (super, quarter-pixel coverage when reducing).
//
// Each routine leaves destination as it was when source is empty; otherwise destination gets
// source's pixel format, the size newWidth x newHeight and freshly computed pixels. Sizes below 1
// throw Exception (callers filter them out first), as does a picture over kMaxPicturePixels.
// Source and destination may be the same object.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/bitmap.h"

namespace kavlo {

// Nearest neighbour for any pixel format: column j takes source column (2j+1)*Ws div 2*newWidth
// (TBitmap::StretchDraw), rows alike. Palette pictures keep their palette and indices.
void ResampleRough(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);

// Smooth and super mode work on 24- and 32-bit pictures (a 32-bit result has 0 in every fourth
// byte). Pictures of other formats are resampled through 24 bits and converted back.
void ResampleSmooth(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);
void ResampleSuper(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination);
// The same with up to threads threads sharing the result's rows in bands (the calling thread
// among them); the bytes do not depend on the number. Small pictures stay on the calling thread.
void ResampleSmoothOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                             int threads);
void ResampleSuperOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                            int threads);

// Rough, smooth or super resampling of a 24-bit picture whose rows arrive top to bottom and whose
// result rows leave the same way, a band at a time, never held whole: the same bytes as
// ResampleRough / ResampleSmooth / ResampleSuper give for the whole picture. threads as for the
// *OnThreads calls (rough stays on the calling thread). Rows are 3 bytes a pixel; a row's
// stride may be anything at least that long.
enum TStripKind { skRough, skSmooth, skSuper };

class TStripResampler {
 public:
  // Throws Exception for sizes below 1 or a result over kMaxPicturePixels, as the others do.
  TStripResampler(int32_t sourceWidth, int32_t sourceHeight, int32_t newWidth, int32_t newHeight, TStripKind kind,
                  int threads);
  ~TStripResampler();
  TStripResampler(const TStripResampler&) = delete;
  TStripResampler& operator=(const TStripResampler&) = delete;

  // The source rows [first, end) that result rows [resultFirst, resultEnd) are made from. Both
  // ends only grow as the result rows go down.
  void SourceRows(int32_t resultFirst, int32_t resultEnd, int32_t& first, int32_t& end) const;
  // Makes result rows [resultFirst, resultEnd): result row i at result + (i - resultFirst) *
  // resultStride, from the source rows held at source (row y at source + (y - sourceFirst) *
  // sourceStride), which must include every row SourceRows names for the band.
  void Run(int32_t resultFirst, int32_t resultEnd, const uint8_t* source, size_t sourceStride, int32_t sourceFirst,
           uint8_t* result, size_t resultStride);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace kavlo
