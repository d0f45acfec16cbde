// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Size rules: the output's width and height computed per picture, then made by the resampler
// the smoothing choice selects, as for the converter's own resizes.
//
//  - A rule fixes the output's size. With Copy and the resize operations it takes the place of
//    the operation's size; with Rotate and the bit-depth changes the picture is resized first
//    and the operation then works on the resized picture.
//  - Sides are rounded as CompleteSize rounds: the aspect held as a single-precision ratio, the
//    other side truncated; a percentage truncates each side.
//  - Shrink only: a picture already inside the rule's size keeps its own size.
//  - A computed side below 1 gives no size (the kNoSizesText failure).
#include <cstdint>

#include "convert/extras.h"

namespace kavlo {

enum TSizeRule : int32_t {
  srNone = 0,
  srFit = 1,       // inside FitWidth x FitHeight, keeping the aspect
  srLongEdge = 2,  // the longer side becomes LongEdge
  srScale = 3,     // both sides times ScalePercent / 100
};

// True when extras select a rule.
inline bool HasSizeRule(const TExtras& extras) { return extras.SizeRule > srNone && extras.SizeRule <= srScale; }

// The size extras' rule gives a width x height picture. False (sizes left alone) when a side
// would be below 1, or when the rule's own values are unusable (a box or edge below 1, a
// percentage below 1).
bool RuleSize(const TExtras& extras, int width, int height, int32_t& newWidth, int32_t& newHeight);

}  // namespace kavlo
