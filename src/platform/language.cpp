// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/language.h"

#include <algorithm>
#include <cstdlib>

namespace kavlo {

// Reduces locale names and environment values to one of two languages. A name is cut at the first
// '_', '.' or '@' and the part before it is compared case-sensitively, so "ru_RU.UTF-8" is judged
// as "ru". LanguageOfEnvironment picks the locale, lets LANGUAGE override it, and passes the
// winning name to LanguageOfLocale; UserLanguage feeds it the process environment and keeps the
// answer.
TLanguage LanguageOfLocale(const std::string& locale) {
  // language[_territory][.codeset][@modifier]
  const std::string language = locale.substr(0, locale.find_first_of("_.@"));
  if (language.empty() || language == "C" || language == "POSIX" || language == "ru") return TLanguage::Russian;
  return TLanguage::English;
}

namespace {

bool IsCLocale(const std::string& locale) {
  const std::string language = locale.substr(0, locale.find_first_of("_.@"));
  return language.empty() || language == "C" || language == "POSIX";
}

}  // namespace

TLanguage LanguageOfEnvironment(const char* lcAll, const char* lcMessages, const char* lang,
                                const char* language) {
  std::string locale;
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  // gettext ignores LANGUAGE in the C locale: its texts are the program's own.
  if (!IsCLocale(locale) && language != nullptr) {
    const std::string list = language;
    size_t start = 0;
    while (start <= list.size()) {
      const size_t end = std::min(list.find(':', start), list.size());
      // Empty entries are skipped, so ":de:ru" gives English from "de" and "ru" is not looked at.
      // A list of colons alone falls through to the locale.
      if (end > start) return LanguageOfLocale(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return LanguageOfLocale(locale);
}

TLanguage UserLanguage() {
  static const TLanguage language =
      LanguageOfEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                            std::getenv("LANGUAGE"));
  return language;
}

}  // namespace kavlo
