// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal EXIF block made by hand, as JPEG's APP1 and PNG's eXIf hold it (from the TIFF header
// on): one directory with the orientation tag, in either byte order, as a SHORT or a LONG.
#include <cstdint>
#include <string>

namespace kavlo::test {

inline std::string OrientationExif(bool motorola, int value, bool asLong = false) {
  std::string b;
  auto u16 = [&](unsigned v) {
    if (motorola) b += {char(v >> 8), char(v)}; else b += {char(v), char(v >> 8)};
  };
  auto u32 = [&](uint32_t v) {
    if (motorola) { u16(v >> 16); u16(v & 0xFFFF); } else { u16(v & 0xFFFF); u16(v >> 16); }
  };
  b += motorola ? "MM" : "II";
  u16(42);
  u32(8);
  u16(1);  // one entry
  u16(0x0112);
  u16(asLong ? 4 : 3);
  u32(1);
  if (asLong) u32(static_cast<uint32_t>(value)); else { u16(static_cast<unsigned>(value)); u16(0); }
  u32(0);  // no further directory
  return b;
}

}  // namespace kavlo::test
