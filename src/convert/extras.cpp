// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/extras.h"

#include <type_traits>

#include "platform/ini_file.h"

namespace kavlo {

// Moves TExtras between memory and an ini section, with ForEachExtra supplying the keys so that
// reading and writing use the same names. The field's type picks the ini call at compile time.
// StoreExtras decides whether WriteExtras runs at all.
TExtras ReadExtras(const std::string& fileName, const TExtras& defaults) {
  const TIniFile ini(fileName);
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

void StoreExtras(const std::string& fileName, const TExtras& extras) {
  bool present = false;
  const TIniFile ini(fileName);
  ForEachExtra(extras, [&](const char* key, const auto&) {
    // Getting the fallback "\n" back is taken to mean the key is missing; one key found is enough.
    if (!present && ini.ReadString(kExtrasSection, key, "\n") != "\n") present = true;
  });
  // Defaults are written too when a key is present, or an earlier choice would stay in the file
  // after being reset.
  if (present || !(extras == TExtras{})) WriteExtras(fileName, extras);
}

}  // namespace kavlo
