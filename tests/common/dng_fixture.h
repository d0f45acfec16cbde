// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small camera raw file made in code: an uncompressed 16-bit RGGB CFA DNG with the colour data
// of a Canon body (so LibRaw develops it), a red and a green half, and optionally the camera's
// embedded JPEG preview in a second directory, as cameras and converters put it.
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo::test {

// Builds a little-endian DNG in memory from a recipe. The recipe's sizes fix the pixel data, and
// its colour flag and preview decide which directory entries exist; the file is then laid out as
// header, directories, values too long for an entry, raw pixels and preview. Since entries hold
// offsets from the start of the file, all lengths are settled before an offset is filled in, and
// the parts are written last, in the order the offsets assumed.
struct TDngRecipe {
  int Width = 64;
  int Height = 48;
  std::string Make = "Canon";
  int Orientation = 1;
  bool ColourData = true;           // ColorMatrix1 and AsShotNeutral
  std::vector<uint8_t> Preview;     // a JPEG file; empty: no preview
  int PreviewWidth = 0;             // its size, for its directory
  int PreviewHeight = 0;
};

inline std::vector<uint8_t> MakeDng(const TDngRecipe& recipe) {
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Data;
    uint32_t Offset = 0;
  };
  // Low byte first, to match the II header: 3000 in two bytes becomes 184, 11.
  auto bytes = [](std::initializer_list<uint32_t> values, int size) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
      for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  };
  // The count in an entry is the number of values, not of bytes: two SHORTs count 2 and take 4
  // bytes.
  auto shortE = [&](uint16_t tag, std::initializer_list<uint32_t> v) { return TEntry{tag, 3, uint32_t(v.size()), bytes(v, 2)}; };
  auto longE = [&](uint16_t tag, std::initializer_list<uint32_t> v) { return TEntry{tag, 4, uint32_t(v.size()), bytes(v, 4)}; };
  auto byteE = [&](uint16_t tag, std::initializer_list<uint32_t> v) { return TEntry{tag, 1, uint32_t(v.size()), bytes(v, 1)}; };
  auto text = [](uint16_t tag, const std::string& s) {
    std::vector<uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    return TEntry{tag, 2, uint32_t(d.size()), d};
  };
  std::vector<uint8_t> raw;
  for (int y = 0; y < recipe.Height; ++y)
    for (int x = 0; x < recipe.Width; ++x) {
      const int colour = (y % 2) * 2 + (x % 2);  // 0 red, 1 and 2 green, 3 blue
      // The left half lights only the red sites, the right half both green ones; blue stays at 400
      // throughout.
      const bool lit = x < recipe.Width / 2 ? colour == 0 : colour == 1 || colour == 2;
      const uint32_t v = lit ? 3000 : 400;
      raw.push_back(static_cast<uint8_t>(v));
      raw.push_back(static_cast<uint8_t>(v >> 8));
    }
  const auto w = static_cast<uint32_t>(recipe.Width), h = static_cast<uint32_t>(recipe.Height);
  // TIFF wants a directory's entries in ascending tag order, so a new entry must go in its place.
  // Tag 273 holds 0 until the position of the pixels is known.
  std::vector<TEntry> first = {longE(254, {0}), longE(256, {w}), longE(257, {h}), shortE(258, {16}),
                               shortE(259, {1}), shortE(262, {32803}), text(271, recipe.Make),
                               text(272, "EOS Kiss X4"), longE(273, {0}), shortE(274, {uint32_t(recipe.Orientation)}),
                               shortE(277, {1}), longE(278, {h}), longE(279, {uint32_t(raw.size())}),
                               shortE(33421, {2, 2}), byteE(33422, {0, 1, 1, 2}), byteE(50706, {1, 4, 0, 0}),
                               text(50708, recipe.Make + " EOS Kiss X4"), longE(50717, {4095})};
  if (recipe.ColourData) {
    const int32_t matrix[9] = {6461, -1164, -857, -3825, 11597, 2534, -416, 1540, 6039};
    // Nine signed fractions over 10000, 72 bytes in all; a negative numerator goes in as two's
    // complement, so -1164 reads back as -0.1164.
    TEntry colour{50721, 10, 9, {}};
    for (int32_t m : matrix) {
      const auto add = bytes({static_cast<uint32_t>(m), 10000}, 4);
      colour.Data.insert(colour.Data.end(), add.begin(), add.end());
    }
    first.push_back(colour);
    first.push_back(TEntry{50728, 5, 3, bytes({1, 2, 1, 1, 2, 3}, 4)});
    first.push_back(shortE(50778, {21}));
  }
  std::vector<std::vector<TEntry>> ifds = {first};
  if (!recipe.Preview.empty())
    ifds.push_back({longE(254, {1}), longE(256, {uint32_t(recipe.PreviewWidth)}), longE(257, {uint32_t(recipe.PreviewHeight)}),
                    shortE(258, {8, 8, 8}), shortE(259, {7}), shortE(262, {6}), longE(273, {0}), shortE(277, {3}),
                    longE(278, {uint32_t(recipe.PreviewHeight)}), longE(279, {uint32_t(recipe.Preview.size())})});
  uint32_t at = 8;
  // A directory takes a 2-byte count, 12 bytes per entry and a 4-byte link. With colour data and
  // no preview there are 21 entries, so the values start at 8 + 258 = 266.
  for (const auto& ifd : ifds) at += 2 + 12 * static_cast<uint32_t>(ifd.size()) + 4;
  std::vector<uint8_t> extra;
  for (auto& ifd : ifds)
    for (TEntry& e : ifd)
      if (e.Data.size() > 4) {
        e.Offset = at + static_cast<uint32_t>(extra.size());
        extra.insert(extra.end(), e.Data.begin(), e.Data.end());
        // TIFF values start at even offsets. A Make of "Sony" takes 5 bytes with its NUL, so one
        // pad byte follows it.
        if (extra.size() % 2) extra.push_back(0);
      }
  const uint32_t rawAt = at + static_cast<uint32_t>(extra.size());
  const uint32_t previewAt = rawAt + static_cast<uint32_t>(raw.size());
  // The real offset is 4 bytes like the placeholder, so it stays inside the entry and no length
  // changes.
  for (size_t k = 0; k < ifds.size(); ++k)
    for (TEntry& e : ifds[k])
      if (e.Tag == 273) e.Data = bytes({k == 0 ? rawAt : previewAt}, 4);
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  uint32_t next = 8;
  for (size_t k = 0; k < ifds.size(); ++k) {
    const auto& ifd = ifds[k];
    // Moved past this directory before the link is written, so the link points at the one after
    // it.
    next += 2 + 12 * static_cast<uint32_t>(ifd.size()) + 4;
    auto put = [&](std::vector<uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); };
    put(bytes({uint32_t(ifd.size())}, 2));
    for (const TEntry& e : ifd) {
      put(bytes({e.Tag, e.Type}, 2));
      put(bytes({e.Count}, 4));
      // A value of up to 4 bytes sits in the entry itself, at its start, with zeros after it.
      std::vector<uint8_t> value = e.Data.size() > 4 ? bytes({e.Offset}, 4) : e.Data;
      value.resize(4, 0);
      put(value);
    }
    put(bytes({k + 1 < ifds.size() ? next : 0u}, 4));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), raw.begin(), raw.end());
  out.insert(out.end(), recipe.Preview.begin(), recipe.Preview.end());
  return out;
}

}  // namespace kavlo::test
