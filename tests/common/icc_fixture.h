// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ICC profiles made with LittleCMS for the tests: matrix-and-curves RGB profiles of chosen
// primaries, tone curve and name, and sRGB itself.
#include <lcms2.h>

#include <string>

namespace kavlo::test {

inline constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
inline constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
inline constexpr cmsCIExyYTRIPLE kWideGamutPrimaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};

inline std::string ProfileBytes(cmsHPROFILE profile, const char* description) {
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// The sRGB tone curve (IEC 61966-2-1) as a parametric curve.
inline cmsToneCurve* SrgbCurve() {
  const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// An RGB profile of primaries and curve (null: sRGB's curve) named description.
inline std::string RgbProfile(const char* description, const cmsCIExyYTRIPLE& primaries,
                              cmsToneCurve* curve = nullptr) {
  if (curve == nullptr) curve = SrgbCurve();
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const std::string bytes = ProfileBytes(cmsCreateRGBProfile(&kD65, &primaries, curves), description);
  cmsFreeToneCurve(curve);
  return bytes;
}

// A grey profile with sRGB's curve, named description.
inline std::string GreyProfile(const char* description) {
  cmsToneCurve* curve = SrgbCurve();
  const std::string bytes = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve), description);
  cmsFreeToneCurve(curve);
  return bytes;
}

inline std::string WideGamutProfile() { return RgbProfile("Wide gamut", kWideGamutPrimaries); }

}  // namespace kavlo::test
