// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers of a HEIF or AVIF file that libheif 1.15 and its decoders trust, checked against
// each other before libheif sees the file: every item's extents against the file and its idat,
// a grid's or overlay's canvas against its ispe, the HEVC sequence parameter sets (in hvcC and
// in the item's own stream) and the AV1 sequence headers against the item's ispe. A picture
// that passes can make libheif allocate no more than its declared size asks for.
#include <cstddef>
#include <cstdint>

namespace kavlo {

struct THeifDeclared {
  int64_t Pixels = 0;    // every picture decoded for the primary: tiles, canvases, alpha
  int64_t MaxSide = 0;   // the longest side of any of them
  int BytesPerSample = 1;
};

// Throws Exception("HEIF: ...") naming the first number that does not fit ("HEIF: the HEVC
// stream declares 65535×65535 for a 64×64 picture", "HEIF: file cut short"); a file whose
// boxes are not the usual ones is left to libheif to refuse.
THeifDeclared CheckHeifBoxes(const uint8_t* data, size_t size, int64_t maxPixels);

// What decoding such a picture may take: its pixels, each sample at its depth, in the few planes
// libheif and the decoder hold at once, plus a fixed margin.
int64_t HeifBudgetBytes(const THeifDeclared& declared);

}  // namespace kavlo
