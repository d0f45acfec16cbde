// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/colour_profile.h"

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kavlo {

namespace {

// The header fields read here (ICC.1, 7.2): its size, its signature, the colour space of the data.
enum { SizeAt = 0, ColourSpaceAt = 16, DateAt = 24, SignatureAt = 36, HeaderSize = 128 };

// One LittleCMS context per conversion, so that workers share no state and error reports stay
// inside the call (the default handler would print them).
class TLcms {
 public:
  TLcms() : context_(cmsCreateContext(nullptr, nullptr)) {
    if (context_) cmsSetLogErrorHandlerTHR(context_, [](cmsContext, cmsUInt32Number, const char*) {});
  }
  ~TLcms() {
    if (transform_) cmsDeleteTransform(transform_);
    if (input_) cmsCloseProfile(input_);
    if (srgb_) cmsCloseProfile(srgb_);
    if (context_) cmsDeleteContext(context_);
  }
  TLcms(const TLcms&) = delete;
  TLcms& operator=(const TLcms&) = delete;

  // Opens icc and the sRGB profile; false when icc cannot be read.
  bool Open(const std::string& icc) {
    if (!context_) return false;
    input_ = cmsOpenProfileFromMemTHR(context_, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    srgb_ = cmsCreate_sRGBProfileTHR(context_);
    return input_ && srgb_;
  }
  cmsContext Context() const { return context_; }
  cmsHPROFILE Input() const { return input_; }
  // The transform from the input profile to sRGB between the given pixel layouts.
  bool Prepare(cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags) {
    transform_ = cmsCreateTransformTHR(context_, input_, inFormat, srgb_, outFormat, INTENT_PERCEPTUAL, flags);
    return transform_ != nullptr;
  }
  void Run(const void* in, void* out, cmsUInt32Number pixels) { cmsDoTransform(transform_, in, out, pixels); }

 private:
  cmsContext context_;
  cmsHPROFILE input_ = nullptr;
  cmsHPROFILE srgb_ = nullptr;
  cmsHTRANSFORM transform_ = nullptr;
};

// The colorants a matrix profile must have to count as sRGB (D50-adapted XYZ, as the profile
// stores them) and how far each may be off: profiles round them to 16.16 fixed point, and
// makers adapted to D50 in slightly different ways.
constexpr double kColorantTolerance = 0.002;
// How far a tone curve may be off sRGB's, on a 0..1 scale: a quarter of one 8-bit level.
constexpr double kCurveTolerance = 0.25 / 255;

bool SameXyz(const cmsCIEXYZ* a, const cmsCIEXYZ* b) {
  return a != nullptr && b != nullptr && std::fabs(a->X - b->X) <= kColorantTolerance &&
         std::fabs(a->Y - b->Y) <= kColorantTolerance && std::fabs(a->Z - b->Z) <= kColorantTolerance;
}

bool SameCurve(const cmsToneCurve* a, const cmsToneCurve* b) {
  if (a == nullptr || b == nullptr) return false;
  for (int i = 0; i <= 255; ++i) {
    const float v = static_cast<float>(i) / 255.0f;
    if (std::fabs(cmsEvalToneCurveFloat(a, v) - cmsEvalToneCurveFloat(b, v)) > kCurveTolerance) return false;
  }
  return true;
}

// Whether profile converts like sRGB, judged by what it holds and not by its name: a profile
// called "sRGB" may be linear, and an sRGB profile may carry any name. Only matrix-and-curves
// profiles qualify; one with lookup tables is converted through them.
bool DescribesSrgb(cmsContext context, cmsHPROFILE profile) {
  if (static_cast<cmsUInt32Number>(cmsGetColorSpace(profile)) != cmsSigRgbData || cmsIsTag(profile, cmsSigAToB0Tag) ||
      cmsIsTag(profile, cmsSigAToB1Tag) || cmsIsTag(profile, cmsSigAToB2Tag))
    return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
  if (srgb == nullptr) return false;
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  bool same = true;
  for (int c = 0; c < 3 && same; ++c) {
    same = SameXyz(static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c])),
                   static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[c]))) &&
           SameCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c])),
                     static_cast<const cmsToneCurve*>(cmsReadTag(srgb, curves[c])));
  }
  cmsCloseProfile(srgb);
  return same;
}

}  // namespace

bool IsRgbProfile(const std::string& icc) {
  if (icc.size() < HeaderSize) return false;
  return std::memcmp(icc.data() + ColourSpaceAt, "RGB ", 4) == 0 && std::memcmp(icc.data() + SignatureAt, "acsp", 4) == 0;
}

bool IsKeepableProfile(const std::string& icc) {
  if (!IsRgbProfile(icc)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(icc.data() + SizeAt);
  const uint32_t declared = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  return declared == icc.size();
}

const std::string& AdobeRgbProfile() {
  static const std::string profile = [] {
    // D65 white, the DCF option file's primaries and its 563/256 gamma.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context) return std::string();
    cmsToneCurve* curve = cmsBuildGamma(context, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = curve ? cmsCreateRGBProfileTHR(context, &white, &primaries, curves) : nullptr;
    cmsMLU* name = h ? cmsMLUalloc(context, 1) : nullptr;
    if (name && cmsMLUsetASCII(name, "en", "US", "Adobe RGB (1998)")) cmsWriteTag(h, cmsSigProfileDescriptionTag, name);
    if (name) cmsMLUfree(name);
    std::string bytes;
    cmsUInt32Number size = 0;
    if (h && cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
      bytes.resize(size);
      if (!cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
    }
    // A fixed creation date (2000-01-01), so that outputs do not change from run to run.
    static constexpr unsigned char kDate[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    if (bytes.size() >= HeaderSize) std::memcpy(bytes.data() + DateAt, kDate, sizeof kDate);
    if (h) cmsCloseProfile(h);
    if (curve) cmsFreeToneCurve(curve);
    cmsDeleteContext(context);
    return bytes;
  }();
  return profile;
}

bool IsSrgbProfile(const std::string& icc) {
  if (!IsRgbProfile(icc)) return false;
  TLcms lcms;
  return lcms.Open(icc) && DescribesSrgb(lcms.Context(), lcms.Input());
}

bool ConvertToSrgb(TBitmap& picture, const std::string& icc) {
  if (icc.size() < HeaderSize || picture.Empty()) return false;
  TLcms lcms;
  if (!lcms.Open(icc) || DescribesSrgb(lcms.Context(), lcms.Input())) return false;
  // A number, not the enum: a damaged profile can name any 32-bit colour space.
  const auto space = static_cast<cmsUInt32Number>(cmsGetColorSpace(lcms.Input()));
  const TPixelFormat format = picture.PixelFormat();
  const bool palette = format == pf1bit || format == pf4bit || format == pf8bit;
  if (palette) {
    // Only the palette's colours need converting; a grey profile reads each entry's grey.
    std::vector<TRGBQuad> entries = picture.Palette();
    if (entries.empty()) return false;
    const bool grey = space == cmsSigGrayData;
    if (!grey && space != cmsSigRgbData) return false;
    if (!lcms.Prepare(grey ? TYPE_GRAY_8 : TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA)) return false;
    std::vector<uint8_t> greys;
    for (const TRGBQuad& q : entries) greys.push_back(q.rgbGreen);
    std::vector<TRGBQuad> converted(entries.size());
    lcms.Run(grey ? static_cast<const void*>(greys.data()) : entries.data(), converted.data(),
             static_cast<cmsUInt32Number>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) converted[i].rgbReserved = entries[i].rgbReserved;
    picture.SetPalette(std::move(converted));
    return true;
  }
  if (format != pf24bit && format != pf32bit) return false;
  if (space == cmsSigGrayData) {
    // Grey sources (PNG, TIFF, JPEG XL) are read as RGB with three equal channels: each grey
    // level goes through the profile once, and every pixel takes its level's colour.
    if (!lcms.Prepare(TYPE_GRAY_8, TYPE_BGR_8, 0)) return false;
    uint8_t levels[256];
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>(i);
    uint8_t colours[256 * 3];
    lcms.Run(levels, colours, 256);
    const int step = format == pf32bit ? 4 : 3;
    for (int y = 0; y < picture.Height(); ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x, p += step) std::memcpy(p, colours + 3 * p[1], 3);
    }
    return true;
  }
  if (space != cmsSigRgbData) return false;
  const cmsUInt32Number layout = format == pf32bit ? TYPE_BGRA_8 : TYPE_BGR_8;
  if (!lcms.Prepare(layout, layout, format == pf32bit ? cmsFLAGS_COPY_ALPHA : 0)) return false;
  // In place, a row at a time: input and output layouts are the same.
  const auto width = static_cast<cmsUInt32Number>(picture.Width());
  for (int y = 0; y < picture.Height(); ++y) lcms.Run(picture.ScanLine(y), picture.ScanLine(y), width);
  return true;
}

}  // namespace kavlo
