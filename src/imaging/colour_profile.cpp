// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/colour_profile.h"

#include <lcms2.h>

#include <cstring>
#include <vector>

namespace kavlo {

namespace {

// The header fields read here (ICC.1, 7.2): its size, its signature, the colour space of the data.
enum { SizeAt = 0, ColourSpaceAt = 16, SignatureAt = 36, HeaderSize = 128 };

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

// Profiles that already describe sRGB are left alone: converting would only add rounding.
bool DescribesSrgb(cmsHPROFILE profile) {
  char description[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
  return std::strstr(description, "sRGB") != nullptr;
}

}  // namespace

bool IsRgbProfile(const std::string& icc) {
  if (icc.size() < HeaderSize) return false;
  return std::memcmp(icc.data() + ColourSpaceAt, "RGB ", 4) == 0 && std::memcmp(icc.data() + SignatureAt, "acsp", 4) == 0;
}

bool ConvertToSrgb(TBitmap& picture, const std::string& icc) {
  if (icc.size() < HeaderSize || picture.Empty()) return false;
  TLcms lcms;
  if (!lcms.Open(icc) || DescribesSrgb(lcms.Input())) return false;
  const cmsColorSpaceSignature space = cmsGetColorSpace(lcms.Input());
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
  if ((format != pf24bit && format != pf32bit) || space != cmsSigRgbData) return false;
  const cmsUInt32Number layout = format == pf32bit ? TYPE_BGRA_8 : TYPE_BGR_8;
  if (!lcms.Prepare(layout, layout, format == pf32bit ? cmsFLAGS_COPY_ALPHA : 0)) return false;
  // In place, a row at a time: input and output layouts are the same.
  const auto width = static_cast<cmsUInt32Number>(picture.Width());
  for (int y = 0; y < picture.Height(); ++y) lcms.Run(picture.ScanLine(y), picture.ScanLine(y), width);
  return true;
}

}  // namespace kavlo
