// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A target file size: the largest quality whose output fits, found by bisection over the
// encoder's quality with every trial encoded in memory.
//
//  - Sizes are typed as bytes ("150000") or with K or M ("500K", "2M"), counted in thousands:
//    500K is 500 000 bytes, so a file kept under it is also under 500 KB however a form counts
//    a kilobyte.
//  - The quality in force is tried first: a picture that fits at it costs one encode. Otherwise
//    the qualities below it are bisected; the whole search takes at most kMaxSizeEncodes
//    encodes, and the bytes kept are always those of an encode made (no extra encode to write).
//  - Nothing fits even at the lowest quality: that encode is the answer, marked as over.
#include <cstdint>
#include <functional>
#include <string>

namespace kavlo {

inline constexpr int kMaxSizeEncodes = 7;
inline constexpr int kLowestSearchQuality = 1;

// The file written at the lowest quality is still larger than asked (the report's reason).
inline constexpr const char* kOverSizeText = "Больше заданного размера: %s байт при наименьшем качестве, задано не больше %s байт.";
// Animations are written at the quality given: no search, only the report.
inline constexpr const char* kAnimationOverSizeText = "Больше заданного размера: анимация %s байт, задано не больше %s байт.";

// "500K", "2M", "150000" (spaces around, k/m in either case) as bytes; false for anything else,
// for 0 and for sizes beyond 2 GB.
bool ParseByteSize(const std::string& text, int32_t& bytes);
// bytes as the shortest text ParseByteSize reads back: "500K", "2M", "150001".
std::string ByteSizeText(int32_t bytes);

struct TSizeSearch {
  int Quality = 0;     // the quality of Bytes
  std::string Bytes;   // the chosen encode
  bool Fits = false;   // Bytes.size() <= the limit
  int Encodes = 0;     // encodes made
};

// The largest quality in [lowest, highest] whose encode(quality) is at most maxBytes, by the
// rules above. encode may throw; the exception passes through.
TSizeSearch FitQuality(int64_t maxBytes, int lowest, int highest, const std::function<std::string(int)>& encode,
                       int maxEncodes = kMaxSizeEncodes);

}  // namespace kavlo
