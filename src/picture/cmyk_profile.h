// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CMYK pixels to sRGB through a CMYK profile with LittleCMS 2, for the readers of CMYK files
// (JPEG, TIFF): the file's own profile, or the standard press profile for a file without one.
#include <lcms2.h>

#include <cstdint>
#include <string>

namespace kavlo {

// Debian's standard press profile (ghostscript's default_cmyk.icc, SWOP-like); empty when the
// file is not installed.
const std::string& StandardCmykProfile();

// CMYK rows to blue, green, red, relative colorimetric as libvips converts them (the press's
// paper white becomes the screen's white). A context of its own keeps workers apart and the
// library's error texts inside. Not ready when neither profile is a readable CMYK one.
class TCmykTransform {
 public:
  // inverted: Adobe-style CMYK, where 255 is no ink.
  TCmykTransform(const std::string& fileProfile, bool inverted);
  ~TCmykTransform();
  TCmykTransform(const TCmykTransform&) = delete;
  TCmykTransform& operator=(const TCmykTransform&) = delete;

  bool Ready() const { return transform_ != nullptr; }
  // width pixels of 4 bytes into width pixels of 3.
  void Run(const uint8_t* cmyk, uint8_t* bgr, unsigned width) const;

 private:
  bool Open(const std::string& icc);

  cmsContext context_ = nullptr;
  cmsHPROFILE input_ = nullptr;
  cmsHPROFILE output_ = nullptr;
  cmsHTRANSFORM transform_ = nullptr;
};

}  // namespace kavlo
