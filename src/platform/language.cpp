#include "platform/language.h"

#include <cstdlib>

namespace kavlo {

TLanguage LanguageOfLocale(const std::string& locale) {
  // language[_territory][.codeset][@modifier]
  const std::string language = locale.substr(0, locale.find_first_of("_.@"));
  if (language.empty() || language == "C" || language == "POSIX" || language == "ru") return TLanguage::Russian;
  return TLanguage::English;
}

TLanguage LanguageOfEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang})
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  return TLanguage::Russian;
}

TLanguage UserLanguage() {
  static const TLanguage language =
      LanguageOfEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return language;
}

}  // namespace kavlo
