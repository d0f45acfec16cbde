// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/size_rules.h"

#include <algorithm>

namespace kavlo {

namespace {


// side * numerator / denominator to the nearest whole pixel (halves up), never below 1. Exact
// integer arithmetic (wide enough for any two int32 values), so a ratio like 1080 * 1200 / 1920
// = 675 never lands a pixel short.
int32_t RoundedRatio(int64_t side, int64_t numerator, int64_t denominator) {
  const __int128 value = (__int128{2} * side * numerator + denominator) / (__int128{2} * denominator);
  return value < 1 ? 1 : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The picture scaled to fit inside boxW x boxH (either larger or smaller), keeping the aspect:
// the side that meets the box first takes the box's side, the other is rounded.
void FitInside(int width, int height, int32_t boxW, int32_t boxH, int32_t& w, int32_t& h) {
  if (int64_t{boxW} * height <= int64_t{boxH} * width) {
    w = boxW;
    h = RoundedRatio(height, boxW, width);
  } else {
    h = boxH;
    w = RoundedRatio(width, boxH, height);
  }
}

}  // namespace

std::vector<int32_t> SizeList(const std::string& sizes) {
  std::vector<int32_t> list;
  size_t start = 0;
  while (start <= sizes.size() && !sizes.empty()) {
    size_t comma = sizes.find(',', start);
    if (comma == std::string::npos) comma = sizes.size();
    const std::string item = sizes.substr(start, comma - start);
    if (item.empty() || item.size() > 7 || item.find_first_not_of("0123456789") != std::string::npos) return {};
    const int32_t n = std::stoi(item);
    if (n < 1 || n > (1 << 20)) return {};
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    start = comma + 1;
  }
  return list;
}

bool RuleSize(const TExtras& extras, int width, int height, int32_t& newWidth, int32_t& newHeight) {
  if (width < 1 || height < 1) return false;
  int32_t w = width, h = height;
  bool inside = false;  // already inside the rule's size
  switch (extras.SizeRule) {
    case srFit:
      if (extras.FitWidth < 1 || extras.FitHeight < 1) return false;
      if (extras.Fill == fiCrop) {
        // Cover: the side that meets the box last takes the box's side.
        if (int64_t{extras.FitWidth} * height >= int64_t{extras.FitHeight} * width) {
          w = extras.FitWidth;
          h = RoundedRatio(height, extras.FitWidth, width);
        } else {
          h = extras.FitHeight;
          w = RoundedRatio(width, extras.FitHeight, height);
        }
        inside = width <= w;
        break;
      }
      inside = width <= extras.FitWidth && height <= extras.FitHeight;
      FitInside(width, height, extras.FitWidth, extras.FitHeight, w, h);
      break;
    case srLongEdge:
      if (extras.LongEdge < 1) return false;
      inside = std::max(width, height) <= extras.LongEdge;
      FitInside(width, height, extras.LongEdge, extras.LongEdge, w, h);
      break;
    case srScale:
      if (extras.ScalePercent < 1) return false;
      inside = extras.ScalePercent >= 100;
      w = RoundedRatio(width, extras.ScalePercent, 100);
      h = RoundedRatio(height, extras.ScalePercent, 100);
      break;
    default:
      return false;
  }
  if (extras.ShrinkOnly && inside) {
    w = width;
    h = height;
  }
  newWidth = w;
  newHeight = h;
  return true;
}

}  // namespace kavlo
