// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal EXIF block made by hand, as JPEG's APP1 and PNG's eXIf hold it (from the TIFF header
// on): one directory with the orientation tag, in either byte order, as a SHORT or a LONG.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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

namespace kavlo::test {

// An EXIF block laid out directory by directory, for camera-like fixtures: each directory is
// followed by the values it stores apart, offsets counted from the TIFF header as in a camera's.
class TTiffBuilder {
 public:
  struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::string Bytes;  // the value in the block's byte order; empty for a pointer set later
  };

  explicit TTiffBuilder(bool motorola) : motorola_(motorola) {
    Block = motorola ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    Block += U32(8);
  }

  std::string U16(unsigned v) const {
    return motorola_ ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
  }
  std::string U32(uint32_t v) const {
    return motorola_ ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16);
  }
  TEntry Short(uint16_t tag, std::initializer_list<unsigned> values) const {
    TEntry e{tag, 3, static_cast<uint32_t>(values.size()), {}};
    for (unsigned v : values) e.Bytes += U16(v);
    return e;
  }
  TEntry Long(uint16_t tag, uint32_t value) const { return {tag, 4, 1, U32(value)}; }
  TEntry Ascii(uint16_t tag, const std::string& text) const {
    return {tag, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'};
  }
  TEntry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) const {
    return {tag, 5, 1, U32(numerator) + U32(denominator)};
  }
  TEntry Bytes(uint16_t tag, uint16_t type, const std::string& bytes) const {
    return {tag, type, static_cast<uint32_t>(bytes.size()), bytes};
  }
  TEntry Pointer(uint16_t tag, uint16_t type = 4, uint32_t count = 1) const { return {tag, type, count, {}}; }

  // Appends a directory and then its values stored apart; returns where the directory starts.
  uint32_t Directory(const std::vector<TEntry>& entries) {
    const auto at = static_cast<uint32_t>(Block.size());
    Block += U16(static_cast<unsigned>(entries.size()));
    std::string values;
    const size_t valuesAt = at + 2 + 12 * entries.size() + 4;
    for (const TEntry& e : entries) {
      Block += U16(e.Tag) + U16(e.Type) + U32(e.Count);
      if (e.Bytes.size() <= 4) {
        Block += e.Bytes + std::string(4 - e.Bytes.size(), '\0');
      } else {
        Block += U32(static_cast<uint32_t>(valuesAt + values.size()));
        values += e.Bytes;
        if (values.size() % 2) values += '\0';
      }
    }
    Block += U32(0);
    Block += values;
    return at;
  }
  uint32_t Append(const std::string& bytes) {
    const auto at = static_cast<uint32_t>(Block.size());
    Block += bytes;
    return at;
  }
  // Sets the value field (and optionally the count) of ifd's entry tag, or the next-directory link.
  void Point(uint32_t ifd, uint16_t tag, uint32_t value, uint32_t count = 0) {
    const unsigned n = ReadU16(ifd);
    for (unsigned i = 0; i < n; ++i) {
      const size_t e = ifd + 2 + 12 * i;
      if (ReadU16(e) != tag) continue;
      if (count) Block.replace(e + 4, 4, U32(count));
      Block.replace(e + 8, 4, U32(value));
    }
  }
  void Link(uint32_t ifd, uint32_t next) { Block.replace(ifd + 2 + 12 * ReadU16(ifd), 4, U32(next)); }
  uint32_t End() const { return static_cast<uint32_t>(Block.size()); }

  std::string Block;

 private:
  unsigned ReadU16(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(Block.data() + at);
    return motorola_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0];
  }
  bool motorola_;
};

// A camera's EXIF block whose maker note is an offset-based directory (its values found by
// offsets from the TIFF header, so it breaks when the note moves): Canon PowerShot style when
// canon, else Olympus's older "OLYMP" style. IFD0 with orientation, EXIF with pixel sizes and
// colour space, an Adobe RGB interoperability index, GPS, and IFD1 with the given JPEG thumbnail.
inline std::string OffsetMakerNoteExif(bool canon, int orientation, int width, int height, const std::string& thumbnail) {
  TTiffBuilder t(!canon);  // Canon writes Intel order, this Olympus Motorola
  const uint32_t ifd0 = t.Directory({
      t.Ascii(0x010F, canon ? "Canon" : "OLYMPUS OPTICAL CO.,LTD"),
      t.Ascii(0x0110, canon ? "Canon PowerShot S45" : "C5050Z"),
      t.Short(0x0112, {static_cast<unsigned>(orientation)}),
      t.Rational(0x011A, 180, 1),
      t.Rational(0x011B, 180, 1),
      t.Short(0x0128, {2}),
      t.Ascii(0x0132, "2004:05:06 07:08:09"),
      t.Short(0x0213, {2}),
      t.Pointer(0x8769),
      t.Pointer(0x8825),
  });
  t.Append(std::string(32, '\0'));  // cameras leave room between directories
  const uint32_t exif = t.Directory({
      t.Rational(0x829A, 1, 60),
      t.Rational(0x829D, 28, 10),
      t.Bytes(0x9000, 7, "0220"),
      t.Ascii(0x9003, "2004:05:06 07:08:09"),
      t.Bytes(0x9101, 7, std::string("\1\2\3\0", 4)),
      t.Pointer(0x927C, 7),
      t.Bytes(0xA000, 7, "0100"),
      t.Short(0xA001, {65535}),
      t.Short(0xA002, {static_cast<unsigned>(width)}),
      t.Short(0xA003, {static_cast<unsigned>(height)}),
      t.Pointer(0xA005),
  });
  t.Point(ifd0, 0x8769, exif);
  const uint32_t note = t.End();
  if (canon) {
    t.Directory({
        t.Short(0x0001, {50, 2, 0, 4, 0, 0, 0, 3, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        t.Short(0x0004, {36, 0, 160, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        t.Ascii(0x0006, "IMG:PowerShot S45 JPEG"),
        t.Ascii(0x0007, "Firmware Version 1.00"),
        t.Long(0x0008, 1234567),
        t.Ascii(0x0009, std::string("Kavlo Owner") + std::string(20, '\0')),
        t.Long(0x0010, 0x1040000),
    });
  } else {
    t.Append(std::string("OLYMP\0\1\0", 8));
    t.Directory({
        TTiffBuilder::TEntry{0x0200, 4, 3, t.U32(0) + t.U32(12) + t.U32(0)},
        t.Short(0x0201, {2}),
        t.Short(0x0202, {0}),
        t.Rational(0x0204, 100, 100),
        t.Ascii(0x0207, "SX756"),
        t.Bytes(0x0209, 7, std::string("OLYMPUS DIGITAL CAMERA") + std::string(10, '\0')),
    });
  }
  t.Point(exif, 0x927C, note, t.End() - note);
  const uint32_t interop = t.Directory({t.Ascii(0x0001, "R03"), t.Bytes(0x0002, 7, "0100")});
  t.Point(exif, 0xA005, interop);
  const uint32_t gps = t.Directory({t.Bytes(0x0000, 1, std::string("\2\2\0\0", 4)), t.Ascii(0x0001, "N")});
  t.Point(ifd0, 0x8825, gps);
  const uint32_t ifd1 = t.Directory({t.Short(0x0103, {6}), t.Rational(0x011A, 180, 1), t.Rational(0x011B, 180, 1),
                                     t.Short(0x0128, {2}), t.Pointer(0x0201), t.Long(0x0202, static_cast<uint32_t>(thumbnail.size()))});
  t.Link(ifd0, ifd1);
  t.Point(ifd1, 0x0201, t.Append(thumbnail));
  return t.Block;
}

}  // namespace kavlo::test
