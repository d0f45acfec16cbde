// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/extras.h"

#include <type_traits>

#include "platform/ini_file.h"

namespace kavlo {

// Moves extras between a TExtras and an ini file: ForEachExtra pairs each key with its field, and
// the field's type picks the bool, integer or string call. Reading and writing share that one
// list, so a field left out of it is neither loaded nor saved.
TExtras ReadExtras(const std::string& fileName, const TExtras& defaults) {
  const TIniFile ini(fileName);
  // Each field then serves as its own fallback in the reads below.
  TExtras extras = defaults;
  ForEachExtra(extras, [&ini](const char* key, auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, bool>) {
      field = ini.ReadBool(kExtrasSection, key, field);
    } else if constexpr (std::is_same_v<Field, int32_t>) {
      field = ini.ReadInteger(kExtrasSection, key, field);
    } else {
      field = ini.ReadString(kExtrasSection, key, field);
    }
  });
  return extras;
}

void WriteExtras(const std::string& fileName, const TExtras& extras) {
  TIniFile ini(fileName);
  ForEachExtra(extras, [&ini](const char* key, const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, bool>) {
      ini.WriteBool(kExtrasSection, key, field);
    } else if constexpr (std::is_same_v<Field, int32_t>) {
      ini.WriteInteger(kExtrasSection, key, field);
    } else {
      ini.WriteString(kExtrasSection, key, field);
    }
  });
}

bool ParseBackground(const std::string& text, uint8_t bgr[3]) {
  if (text.size() != 7 || text[0] != '#') return false;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  int value[6];
  for (int i = 0; i < 6; ++i)
    if ((value[i] = digit(text[1 + i])) < 0) return false;
  // Runs only once all six digits are valid, so bgr is untouched on failure; "#ff8000" gives bgr =
  // {0, 128, 255}.
  for (int k = 0; k < 3; ++k) bgr[2 - k] = static_cast<uint8_t>(value[2 * k] * 16 + value[2 * k + 1]);
  return true;
}

void StoreExtras(const std::string& fileName, const TExtras& extras) {
  bool present = false;
  const TIniFile ini(fileName);
  ForEachExtra(extras, [&](const char* key, const auto&) {
    // A value read from one line cannot hold a newline, so getting "\n" back means the key is
    // missing.
    if (!present && ini.ReadString(kExtrasSection, key, "\n") != "\n") present = true;
  });
  // With keys already stored, defaults are written too; otherwise old choices would survive a
  // reset.
  if (present || !(extras == TExtras{})) WriteExtras(fileName, extras);
}

}  // namespace kavlo
