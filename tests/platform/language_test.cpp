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

}  // namespace
}  // namespace kavlo
