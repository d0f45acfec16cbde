// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour-depth changes and the diagonal mirror ("Rotate 90*") of whole pictures.
#include "platform/bitmap.h"

namespace kavlo {

// Gives destination the size and pixels of source in the pixel format (and palette) the caller
// set on destination beforehand: reducing keeps the top bits of each channel, widening repeats
// them (0x1F -> 0xFF), palettes are looked up, the fourth byte of 32-bit pixels is dropped.
// An empty source makes destination an empty 0x0 picture of its format.
void CopyPixels(const TBitmap& source, TBitmap& destination);

// Mirrors source about its top-left to bottom-right diagonal into destination: destination pixel
// (x, y) is source pixel (y, x); destination takes source's pixel format and palette. A 32-bit
// picture keeps all four bytes of each pixel. An empty source leaves destination as it was.
// Up to threads threads (the calling one among them) share a large picture's rows.
void TransposePicture(const TBitmap& source, TBitmap& destination, int threads = 1);

// Turns and/or mirrors picture in place as EXIF orientation tells a viewer to show it: 2 mirror
// left-right, 3 turn 180, 4 mirror top-bottom, 5 transpose, 6 turn 90 clockwise, 7 transverse,
// 8 turn 90 counter-clockwise. Pixels move exactly (no resampling); format and palette stay.
// Any other value leaves the picture as it is. True when the picture was turned. Up to threads
// threads (the calling one among them) share a large picture's rows.
bool OrientPicture(TBitmap& picture, int orientation, int threads = 1);

}  // namespace kavlo
