// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Size rules: the output's width and height computed per picture, then made by the resampler
// the smoothing choice selects, as for the converter's own resizes.
//
//  - A rule fixes the output's size. With Copy and the resize operations it takes the place of
//    the operation's size; with Rotate and the bit-depth changes the picture is resized first
//    and the operation then works on the resized picture.
//  - Sides round as the common thumbnailers and resizers do (vipsthumbnail -s, ImageMagick
//    -resize): the side that meets the box takes its value, the other is rounded to the nearest
//    pixel, halves up; a percentage rounds each side the same way. A side is never below 1, so a
//    long thin picture still gets a size.
//  - Shrink only: a picture already inside the rule's size keeps its own size (with fiCrop: one
//    the cover would enlarge).
//  - Only unusable rule values give no size (the kNoSizesText failure).
#include <cstdint>
#include <string>
#include <vector>

#include "convert/extras.h"

namespace kavlo {

enum TSizeRule : int32_t {
  srNone = 0,
  srFit = 1,       // inside FitWidth x FitHeight, keeping the aspect
  srLongEdge = 2,  // the longer side becomes LongEdge
  srScale = 3,     // both sides times ScalePercent / 100
};

// What the fit rule does with a picture of another aspect (TExtras::Fill).
enum TFill : int32_t {
  fiNone = 0,  // fit inside the box; the output is smaller along one side
  fiCrop = 1,  // cover the box (ImageMagick -resize WxH^), then cut to it at the gravity
  fiPad = 2,   // fit inside, then pad to the box at the gravity
};

// True when the fit rule's output is the whole box.
inline bool FillsBox(const TExtras& extras) { return extras.SizeRule == 1 && (extras.Fill == fiCrop || extras.Fill == fiPad); }

// The long edges of TExtras::Sizes in the order given, each once; empty for "" or for a list
// with anything but whole numbers from 1 to 2^20 between its commas.
std::vector<int32_t> SizeList(const std::string& sizes);

// True when extras select a rule, or sizes (each output's long-edge rule).
inline bool HasSizeRule(const TExtras& extras) {
  return (extras.SizeRule > srNone && extras.SizeRule <= srScale) || !extras.Sizes.empty();
}

// The size extras' rule gives a width x height picture. False (sizes left alone) for an empty
// picture or when the rule's own values are unusable (a box or edge below 1, a percentage
// below 1).
bool RuleSize(const TExtras& extras, int width, int height, int32_t& newWidth, int32_t& newHeight);

}  // namespace kavlo
