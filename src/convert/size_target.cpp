// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/size_target.h"

#include <cctype>

namespace kavlo {

bool ParseByteSize(const std::string& text, int32_t& bytes) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::string s = text.substr(begin, end - begin + 1);
  int64_t unit = 1;
  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(s.back())));
  if (last == 'K' || last == 'M') {
    unit = last == 'K' ? 1000 : 1000000;
    s.pop_back();
  }
  if (s.empty() || s.size() > 10) return false;
  int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  value *= unit;
  if (value < 1 || value > INT32_MAX) return false;
  bytes = static_cast<int32_t>(value);
  return true;
}

std::string ByteSizeText(int32_t bytes) {
  if (bytes > 0 && bytes % 1000000 == 0) return std::to_string(bytes / 1000000) + "M";
  if (bytes > 0 && bytes % 1000 == 0) return std::to_string(bytes / 1000) + "K";
  return std::to_string(bytes);
}

TSizeSearch FitQuality(int64_t maxBytes, int lowest, int highest, const std::function<std::string(int)>& encode,
                       int maxEncodes) {
  TSizeSearch result;
  if (highest < lowest) highest = lowest;
  auto trial = [&](int quality) {
    std::string bytes = encode(quality);
    ++result.Encodes;
    const bool fits = static_cast<int64_t>(bytes.size()) <= maxBytes;
    // The bytes of the largest fitting quality so far, or of the lowest tried while none fits.
    const bool first = result.Encodes == 1;
    if (first || (fits && (!result.Fits || quality > result.Quality)) ||
        (!fits && !result.Fits && quality < result.Quality)) {
      result.Quality = quality;
      result.Bytes = std::move(bytes);
      result.Fits = fits;
    }
    return fits;
  };
  if (trial(highest) || highest == lowest) return result;
  // Known: `fit` fits (lowest - 1: none known yet), everything above `top` does not.
  int fit = lowest - 1;
  int top = highest - 1;
  while (fit < top && result.Encodes < maxEncodes) {
    // The last encode left goes to the lowest quality while nothing fits, so the answer is
    // always an encode made.
    const bool last = result.Encodes == maxEncodes - 1;
    const int quality = last && fit < lowest ? lowest : fit + (top - fit + 1) / 2;
    if (trial(quality)) {
      fit = quality;
    } else {
      top = quality - 1;
    }
  }
  return result;
}

}  // namespace kavlo
