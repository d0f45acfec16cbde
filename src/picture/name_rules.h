// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save-time rules for output names (transliteration of Cyrillic letters, the space rule).
#include <string>

namespace kavlo {

// Cyrillic letters (Unicode, in UTF-8) to Latin text; every other character unchanged.
std::string TransliterateName(const std::string& text);
// Every space (0x20) dropped / replaced by "_"; nothing else changes.
std::string RemoveSpaces(const std::string& text);
std::string SpacesToUnderscores(const std::string& text);
// The path with the rules applied to its file-name part only: transliteration when switched on,
// then spaceRule 1 (remove) or 2 (underscores); the folder part stays as it is.
std::string ApplyNameRules(const std::string& path, bool transliterate, int spaceRule);

}  // namespace kavlo
