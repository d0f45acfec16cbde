// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture steps added around the operation, in their one order:
//
//   orientation (the picture is upright before any of these)
//   1. the rectangle (CropX, CropY, CropWidth x CropHeight), clipped to the picture
//   2. the aspect (AspectWidth:AspectHeight): the largest part of that ratio, at the gravity
//   3. the size rule, then with Fill the box: cut (fiCrop) or padded (fiPad) to FitWidth x
//      FitHeight at the gravity
//   4. the operation
//   5. the flip, then the turn, then grey
//   6. the unsharp mask (Sharpen), the last, on the picture at its output size
//
//  - Padding takes --background's colour; without one, transparency where the output keeps
//    alpha, else white (as ImageMagick's -extent pads).
//  - Each step works on every frame of an animation and every page, and keeps alpha.
//  - The EXIF orientation an output keeps stays true: the steps work on the upright picture
//    (they turn it upright even with AutoOrient off), so the output says 1.
#include <cstdint>
#include <string>

#include "convert/extras.h"
#include "platform/bitmap.h"

namespace kavlo {

// Any step of this header in force.
bool HasPictureSteps(const TExtras& extras);
// A step that moves pixels to other places (all but grey and the sharpening).
bool HasGeometricSteps(const TExtras& extras);

// The gravity's name on the command line ("centre", "north", ... "southwest"), and back. The
// parse takes "center" too; false for any other text.
const char* GravityName(int32_t gravity);
bool ParseGravity(const std::string& text, int32_t& gravity);

// Steps 1 and 2 on picture. False when the rectangle misses the picture or the ratio is
// unusable: there is no size to make.
bool CutBeforeSizing(TBitmap& picture, const TExtras& extras);
// The size rule's box of step 3 on a picture the rule has sized; fill is blue, green, red, alpha.
void SetIntoBox(TBitmap& picture, const TExtras& extras, const uint8_t fill[4]);
// Step 5.
void StepsAfterOperation(TBitmap& picture, const TExtras& extras, int threads);

// The pad's colour (blue, green, red, alpha) for a picture whose output keeps alpha or not.
void PadColour(const TExtras& extras, bool outputKeepsAlpha, uint8_t fill[4]);
// The padding of step 3 is transparent: a pad with no background into an output keeping alpha.
bool PadsWithTransparency(const TExtras& extras, bool stepsKeepAlpha);

}  // namespace kavlo
