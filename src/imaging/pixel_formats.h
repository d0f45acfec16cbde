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
void TransposePicture(const TBitmap& source, TBitmap& destination);

}  // namespace kavlo
