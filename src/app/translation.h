// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's language. Russian is the source language of every text: with no translation
// installed the window shows them as written. English comes from the catalogue built from
// translations/kavlo_en.ts and the core's own English texts, embedded in the program.
#include <QString>
#include <string>

#include "platform/language.h"

namespace kavlo {

// The translation context of the core's texts (prompts, questions, list captions).
inline constexpr char kCoreContext[] = "Core";

// Installs the translation for language, replacing any installed before; Russian installs none.
// False when the English catalogue cannot be loaded (the window then stays Russian).
bool UseLanguage(TLanguage language);
// The language installed now.
TLanguage WindowLanguage();
// A text of the core as the window shows it.
QString CoreText(const char* text);
QString CoreText(const std::string& text);

}  // namespace kavlo
