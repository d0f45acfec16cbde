// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/size_rules.h"

#include <algorithm>

#include "convert/converter_thread.h"

namespace kavlo {

namespace {

// The size with the given side fixed and the other from the aspect, as CompleteSize makes it.
void FromWidth(int width, int height, int32_t side, int32_t& newWidth, int32_t& newHeight) {
  newWidth = side;
  newHeight = -1;
  CompleteSize(width, height, newWidth, newHeight);
}
void FromHeight(int width, int height, int32_t side, int32_t& newWidth, int32_t& newHeight) {
  newWidth = -1;
  newHeight = side;
  CompleteSize(width, height, newWidth, newHeight);
}

int32_t Scaled(int side, int32_t percent) {
  const int64_t value = int64_t{side} * percent / 100;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace

bool RuleSize(const TExtras& extras, int width, int height, int32_t& newWidth, int32_t& newHeight) {
  if (width < 1 || height < 1) return false;
  int32_t w = width, h = height;
  bool inside = false;  // already inside the rule's size
  switch (extras.SizeRule) {
    case srFit: {
      const int32_t boxW = extras.FitWidth, boxH = extras.FitHeight;
      if (boxW < 1 || boxH < 1) return false;
      inside = width <= boxW && height <= boxH;
      // The side that meets the box first is fixed: compare boxW/width with boxH/height exactly.
      if (int64_t{boxW} * height <= int64_t{boxH} * width) {
        FromWidth(width, height, boxW, w, h);
      } else {
        FromHeight(width, height, boxH, w, h);
      }
      break;
    }
    case srLongEdge: {
      if (extras.LongEdge < 1) return false;
      inside = std::max(width, height) <= extras.LongEdge;
      if (width >= height) {
        FromWidth(width, height, extras.LongEdge, w, h);
      } else {
        FromHeight(width, height, extras.LongEdge, w, h);
      }
      break;
    }
    case srScale:
      if (extras.ScalePercent < 1) return false;
      inside = extras.ScalePercent >= 100;
      w = Scaled(width, extras.ScalePercent);
      h = Scaled(height, extras.ScalePercent);
      break;
    default:
      return false;
  }
  if (extras.ShrinkOnly && inside) {
    w = width;
    h = height;
  }
  if (w < 1 || h < 1) return false;
  newWidth = w;
  newHeight = h;
  return true;
}

}  // namespace kavlo
