// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The language a user reads, chosen by the locale as the C library chooses message catalogues:
// - the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names the locale;
// - a Russian locale ("ru", "ru_RU.UTF-8", "ru_UA@...") and the C/POSIX locale ("C", "C.UTF-8",
//   "POSIX", or none set at all) give Russian, the program's own language;
// - any other locale gives English;
// - as with GNU gettext, LANGUAGE (a colon-separated list such as "de:ru") overrides the locale
//   unless the locale is C/POSIX: its first entry picks the language by the same rule.
#include <string>

namespace kavlo {

enum class TLanguage { Russian, English };

// The language of one locale name ("" counts as the C locale).
TLanguage LanguageOfLocale(const std::string& locale);
// The language for the variables' values (null: unset).
TLanguage LanguageOfEnvironment(const char* lcAll, const char* lcMessages, const char* lang,
                                const char* language = nullptr);
// The language of this process's environment, read once.
TLanguage UserLanguage();

}  // namespace kavlo
