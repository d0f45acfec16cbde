// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colours through LittleCMS 2: pictures whose file embeds an ICC profile, converted to sRGB.
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

// True when icc is an ICC profile (by its header) for RGB pixels, the only kind the JPEG and PNG
// writers can put beside the pixels they write.
bool IsRgbProfile(const std::string& icc);

// True when icc is an RGB profile every writer takes as it is: its header gives its true length
// (libpng refuses one that does not, as some phones write it).
bool IsKeepableProfile(const std::string& icc);

// Adobe RGB (1998), made with LittleCMS: for DCF camera files that say Adobe RGB by their EXIF
// and carry no profile.
const std::string& AdobeRgbProfile();

// True when icc is an RGB profile that converts like sRGB: sRGB's colorants and tone curves
// within a small tolerance, whatever its name says.
bool IsSrgbProfile(const std::string& icc);

// Converts picture's colours from the space icc describes to sRGB with perceptual intent: the
// pixels of a 24- or 32-bit picture (the fourth byte kept) or the palette of a palette picture,
// for an RGB profile; for a grey one the palette, or each pixel of a 24- or 32-bit picture by
// its grey (its green channel: a grey picture read as RGB has three equal ones). Returns true when the colours were
// converted; false, leaving the picture as it is, when icc is unreadable, does not fit the
// pixels, or already describes sRGB.
bool ConvertToSrgb(TBitmap& picture, const std::string& icc);

}  // namespace kavlo
