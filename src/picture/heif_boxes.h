// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers of a HEIF or AVIF file that libheif 1.15 and its decoders trust, checked against
// each other before libheif sees the file: every item's extents against the file and its idat,
// a grid's or overlay's canvas against its ispe, the HEVC sequence parameter sets (in hvcC and
// in the item's own stream) and the AV1 sequence headers against the item's ispe. A picture
// that passes can make libheif allocate no more than its declared size asks for.
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The range of an AVIF's alpha plane, which libheif 1.15 neither reports nor corrects (libavif
// 0.11 corrects a sequence's alpha itself, and reports it neither): the color_range bit of the
// AV1 sequence headers of the primary item's alpha item (its av1C and its stream), and of a
// sequence's alpha track (its av1C and first sample).
struct TAvifAlphaRange {
  bool ItemLimited = false;   // the still's alpha is in studio range (16..235 at 8 bits)
  bool TrackLimited = false;  // the alpha track's is
  std::vector<uint64_t> Bits;  // where each color_range bit read is, in bits from the file's start
};
// Damaged or unusual boxes give what was found so far (the decoders judge the file).
TAvifAlphaRange AvifAlphaRange(const uint8_t* data, size_t size);

// A limited-range sample of the given depth (8..16 bits) as full range, rounded: at 8 bits
// 16 -> 0, 235 -> 255, and below or above those clamped.
inline uint32_t FullRangeAlpha(uint32_t value, int bits) {
  const uint32_t low = 16u << (bits - 8), high = 235u << (bits - 8), top = (1u << bits) - 1;
  if (value <= low) return 0;
  if (value >= high) return top;
  const uint32_t span = high - low;
  return ((value - low) * top + span / 2) / span;
}

}  // namespace kavlo
