// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/picture_steps.h"

#include <algorithm>

#include "convert/size_rules.h"
#include "imaging/extent.h"
#include "imaging/flip.h"
#include "imaging/grey.h"
#include "imaging/sharpen.h"
#include "imaging/turn.h"

namespace kavlo {

namespace {

// Cuts, boxes, flips, turns and recolours a picture as the extras ask, and answers beforehand
// which of these steps are in force. The caller runs CutBeforeSizing, sizes the picture itself,
// calls SetIntoBox, runs its operation and ends with StepsAfterOperation. Nothing is kept between
// calls: each step reads its settings from the extras and changes the bitmap in place. Cuts and
// boxes share one gravity, and a setting outside the known range counts as centre.
constexpr const char* kGravityNames[] = {"centre",    "north",     "south",     "east",     "west",
                                         "northeast", "northwest", "southeast", "southwest"};
// A name's index is the gravity's number: ParseGravity stores it and GravityOf casts it to
// TGravity, so the names must stay in the enum's order.
constexpr int32_t kGravityCount = sizeof(kGravityNames) / sizeof(kGravityNames[0]);

bool HasRectangle(const TExtras& e) { return e.CropWidth > 0 && e.CropHeight > 0; }
bool HasAspect(const TExtras& e) { return e.AspectWidth > 0 && e.AspectHeight > 0; }

TGravity GravityOf(const TExtras& e) {
  return e.Gravity >= 0 && e.Gravity < kGravityCount ? static_cast<TGravity>(e.Gravity) : grCentre;
}

// The box a side rounds to: side * numerator / denominator, halves up, at least 1.
int64_t Rounded(int64_t side, int64_t numerator, int64_t denominator) {
  // Adding the denominator to the doubled product rounds halves up in whole numbers: side 5 at 1/2
  // gives (10 + 2) / 4 = 3.
  return std::max<int64_t>(1, (2 * side * numerator + denominator) / (2 * denominator));
}

}  // namespace

bool HasGeometricSteps(const TExtras& e) {
  return HasRectangle(e) || HasAspect(e) || FillsBox(e) || e.Flip != 0 || e.Turn != 0;
}

bool HasPictureSteps(const TExtras& e) { return HasGeometricSteps(e) || e.Grey || e.Sharpen; }

const char* GravityName(int32_t gravity) {
  return gravity >= 0 && gravity < kGravityCount ? kGravityNames[gravity] : kGravityNames[0];
}

// Case is folded for ASCII letters only, whatever the locale. On false, gravity keeps the value it
// had.
bool ParseGravity(const std::string& text, int32_t& gravity) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "center") lower = "centre";
  for (int32_t i = 0; i < kGravityCount; ++i) {
    if (lower == kGravityNames[i]) {
      gravity = i;
      return true;
    }
  }
  return false;
}

bool CutBeforeSizing(TBitmap& picture, const TExtras& e) {
  // The cuts here never reach outside the picture, so this fill only satisfies the call.
  static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
  if (HasRectangle(e)) {
    // A rectangle past an edge is cut at the edge, as every cropping tool does.
    const int64_t left = std::clamp<int64_t>(e.CropX, 0, picture.Width());
    const int64_t top = std::clamp<int64_t>(e.CropY, 0, picture.Height());
    // The sum is taken in 64 bits, and clamping from left keeps the width from going negative. In
    // a picture 100 wide, CropX 80 with CropWidth 50 keeps 80 to 100; CropX 120 gives left = right
    // = 100, a miss.
    const int64_t right = std::clamp<int64_t>(int64_t{e.CropX} + e.CropWidth, left, picture.Width());
    const int64_t bottom = std::clamp<int64_t>(int64_t{e.CropY} + e.CropHeight, top, picture.Height());
    if (right <= left || bottom <= top) return false;
    if (left > 0 || top > 0 || right < picture.Width() || bottom < picture.Height())
      ExtentPicture(picture, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top), kNone);
  }
  if (HasAspect(e)) {
    const int64_t w = picture.Width(), h = picture.Height();
    if (w < 1 || h < 1) return false;
    int64_t boxW = w, boxH = h;
    // Cross-multiplying compares the ratios without fractions. At 16:9, 3000 x 2000 gives 27000
    // against 32000, so the width stays and the height becomes 1687.5, rounded to 1688.
    if (w * e.AspectHeight > h * e.AspectWidth) boxW = std::min(w, Rounded(h, e.AspectWidth, e.AspectHeight));
    else boxH = std::min(h, Rounded(w, e.AspectHeight, e.AspectWidth));
    if (boxW != w || boxH != h) {
      int x = 0, y = 0;
      GravityOffset(static_cast<int>(w), static_cast<int>(h), static_cast<int>(boxW), static_cast<int>(boxH),
                    GravityOf(e), x, y);
      ExtentPicture(picture, x, y, static_cast<int>(boxW), static_cast<int>(boxH), kNone);
    }
  }
  return true;
}

void SetIntoBox(TBitmap& picture, const TExtras& e, const uint8_t fill[4]) {
  if (!FillsBox(e) || (picture.Width() == e.FitWidth && picture.Height() == e.FitHeight)) return;
  int x = 0, y = 0;
  GravityOffset(picture.Width(), picture.Height(), e.FitWidth, e.FitHeight, GravityOf(e), x, y);
  ExtentPicture(picture, x, y, e.FitWidth, e.FitHeight, fill);
}

void StepsAfterOperation(TBitmap& picture, const TExtras& e, int threads) {
  // The flip must come before the turn: with a quarter turn, swapping the two gives a different
  // picture.
  FlipPicture(picture, static_cast<TFlip>(e.Flip), threads);
  TurnPicture(picture, e.Turn, threads);
  if (e.Grey) GreyPicture(picture);
  if (e.Sharpen) SharpenPicture(picture);
}

void PadColour(const TExtras& e, bool outputKeepsAlpha, uint8_t fill[4]) {
  uint8_t bgr[3];
  if (ParseBackground(e.Background, bgr)) {
    fill[0] = bgr[0];
    fill[1] = bgr[1];
    fill[2] = bgr[2];
    fill[3] = 255;
  } else if (outputKeepsAlpha) {
    fill[0] = fill[1] = fill[2] = fill[3] = 0;
  } else {
    fill[0] = fill[1] = fill[2] = fill[3] = 255;
  }
}

// Repeats the choice PadColour makes between a background and transparency, so the two must change
// together; bgr is only scratch space for the parse.
bool PadsWithTransparency(const TExtras& e, bool stepsKeepAlpha) {
  uint8_t bgr[3];
  return FillsBox(e) && e.Fill == fiPad && stepsKeepAlpha && !ParseBackground(e.Background, bgr);
}

}  // namespace kavlo
