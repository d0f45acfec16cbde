// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/language.h"

#include <gtest/gtest.h>

namespace kavlo {
namespace {

constexpr TLanguage ru = TLanguage::Russian;
constexpr TLanguage en = TLanguage::English;

TEST(LanguageTest, LocaleChoosesTheLanguage) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TLanguage expected;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", ru},
      {nullptr, nullptr, "ru_UA.KOI8-U", ru},
      {nullptr, nullptr, "ru", ru},
      {nullptr, nullptr, "C", ru},
      {nullptr, nullptr, "C.UTF-8", ru},
      {nullptr, nullptr, "POSIX", ru},
      {nullptr, nullptr, nullptr, ru},  // nothing set: the C locale
      {"", "", "", ru},                 // empty counts as unset
      {nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, "de_DE", en},
      {nullptr, nullptr, "uk_UA.UTF-8", en},
      {nullptr, nullptr, "rue_UA", en},  // Rusyn is not Russian
      {"en_GB.UTF-8", nullptr, "ru_RU.UTF-8", en},  // LC_ALL wins over LANG
      {"C", "en_US.UTF-8", "en_US.UTF-8", ru},      // and over LC_MESSAGES
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", ru},  // LC_MESSAGES wins over LANG
      {"", "de_DE.UTF-8", "ru_RU.UTF-8", en},       // an empty LC_ALL is passed over
      {nullptr, "", "fr_FR", en},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfEnvironment(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// LANGUAGE as gettext reads it: a priority list above the locale, ignored in the C locale.
TEST(LanguageTest, LanguageListOverridesALocaleThatIsNotC) {
  struct Case {
    const char* lang;
    const char* language;
    TLanguage expected;
  } cases[] = {
      {"en_US.UTF-8", "ru", ru},
      {"en_US.UTF-8", "ru_RU:en", ru},
      {"ru_RU.UTF-8", "en_GB:ru", en},        // the first entry picks
      {"ru_RU.UTF-8", ":de:ru", en},          // empty entries are passed over
      {"ru_RU.UTF-8", "", ru},                // empty: the locale decides
      {"ru_RU.UTF-8", ":", ru},
      {"C", "en", ru},                        // the C locale keeps the program's texts
      {"C.UTF-8", "en_US", ru},
      {"POSIX", "en", ru},
      {nullptr, "en", ru},                    // nothing set is the C locale too
      {"de_DE.UTF-8", "ru_UA", ru},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguageOfEnvironment(nullptr, nullptr, c.lang, c.language), c.expected)
        << (c.lang ? c.lang : "-") << " LANGUAGE=" << c.language;
  // LANGUAGE stays above LC_ALL, as in gettext.
  EXPECT_EQ(LanguageOfEnvironment("en_US.UTF-8", nullptr, nullptr, "ru"), ru);
}

}  // namespace
}  // namespace kavlo
