// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/cmyk_profile.h"

#include <lcms2.h>

#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo {

namespace {
// CMYK files without a usable profile of their own are taken for a standard press through this
// one, as other converters do.
constexpr const char* kStandardCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
}  // namespace

// The file is read on the first call only and the result kept until the program ends. A failed
// read is kept as well, as an empty string, so a profile installed later is not noticed by a
// running process.
const std::string& StandardCmykProfile() {
  static const std::string profile = [] {
    try {
      const TFileBytes bytes = ReadWholeFile(kStandardCmykProfile);
      return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const Exception&) {
      return std::string();
    }
  }();
  return profile;
}

// Each step that fails leaves transform_ null, which is what Ready() reports; the destructor then
// frees whatever was opened.
TCmykTransform::TCmykTransform(const std::string& fileProfile, bool inverted) : context_(cmsCreateContext(nullptr, nullptr)) {
  if (!context_) return;
  cmsSetLogErrorHandlerTHR(context_, [](cmsContext, cmsUInt32Number, const char*) {});
  // The file's own profile goes first; the standard one is tried only when that is empty,
  // unreadable or not CMYK.
  if (!Open(fileProfile) && !Open(StandardCmykProfile())) return;
  output_ = cmsCreate_sRGBProfileTHR(context_);
  if (output_)
    transform_ = cmsCreateTransformTHR(context_, input_, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, output_, TYPE_BGR_8,
                                       INTENT_RELATIVE_COLORIMETRIC, 0);
}

// The context goes last because the transform and the profiles were created in it.
TCmykTransform::~TCmykTransform() {
  if (transform_) cmsDeleteTransform(transform_);
  if (output_) cmsCloseProfile(output_);
  if (input_) cmsCloseProfile(input_);
  if (context_) cmsDeleteContext(context_);
}

// Call only when Ready() is true: transform_ is passed on unchecked.
void TCmykTransform::Run(const uint8_t* cmyk, uint8_t* bgr, unsigned width) const {
  cmsDoTransform(transform_, cmyk, bgr, width);
}

bool TCmykTransform::Open(const std::string& icc) {
  if (input_) cmsCloseProfile(input_);
  input_ = icc.empty() ? nullptr : cmsOpenProfileFromMemTHR(context_, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  // A readable RGB or grey profile is refused here, since the transform is set up for four-channel
  // input.
  if (input_ && static_cast<cmsUInt32Number>(cmsGetColorSpace(input_)) != cmsSigCmykData) {
    cmsCloseProfile(input_);
    input_ = nullptr;
  }
  return input_ != nullptr;
}

}  // namespace kavlo
