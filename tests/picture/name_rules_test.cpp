// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/name_rules.h"

#include <gtest/gtest.h>

namespace kavlo {
namespace {

// Runs file-name clean-up rules on literal strings and compares each result exactly. The
// Cyrillic-to-Latin mapping and the two space rules are checked alone first, then through the call
// that applies them to a full path. Inputs go in as values and results come back as strings, so
// the tests share no state and need no order.
struct TextCase {
  const char* in;
  const char* out;
};

TEST(NameRulesTest, TransliterationTable) {
  const TextCase cases[] = {
      {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "ABVGDEEZhZIYKLMNOPRSTUFHCChShShIEUYa"},
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "abvgdeezhziyklmnoprstufhcchshshieuya"},
      {"Объявление.jpg", "Obyavlenie.jpg"},
      {"Щука и ёж.png", "Shuka i ezh.png"},
      {"Юля", "Ulya"},
      {"ЁЛКА", "ELKA"},
      {"ЖЧШЯ", "ZhChShYa"},          // two-letter capitals: only the first letter capital
      {"Їжак.bmp", "Їzhak.bmp"},      // Cyrillic letters outside the table stay
      {"ґ є і ў", "ґ є і ў"},
      {"photo 2009_(1).JPG", "photo 2009_(1).JPG"},
      {"日本語", "日本語"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TransliterateName(c.in), c.out) << c.in;
}

// 0xD0 opens a two-byte UTF-8 sequence. It is tried as the last byte, where looking ahead would
// leave the text, and before 'A' (0x41), which is not in the follower range 0x80 to 0xBF.
TEST(NameRulesTest, TransliterationLeavesBrokenUtf8Alone) {
  const std::string truncated = std::string("a") + '\xD0';  // lead byte without its follower
  EXPECT_EQ(TransliterateName(truncated), truncated);
  const std::string stray = std::string("\xD0") + "A";
  EXPECT_EQ(TransliterateName(stray), stray);
}

TEST(NameRulesTest, SpaceRules) {
  EXPECT_EQ(RemoveSpaces("Shuka i ezh.png"), "Shukaiezh.png");
  EXPECT_EQ(SpacesToUnderscores("Shuka i ezh.png"), "Shuka_i_ezh.png");
  EXPECT_EQ(RemoveSpaces("  a  b "), "ab");
  // Tabs and the no-break space are not spaces here.
  EXPECT_EQ(RemoveSpaces("a\tb\xC2\xA0" "c"), "a\tb\xC2\xA0" "c");
  // The literal is split after \xA0 because a hex escape swallows every hex digit that follows,
  // and c is one.
  EXPECT_EQ(SpacesToUnderscores("a\tb\xC2\xA0" "c d"), "a\tb\xC2\xA0" "c_d");
  EXPECT_EQ(RemoveSpaces(""), "");
  EXPECT_EQ(SpacesToUnderscores(""), "");
}

// The folder holds both Cyrillic letters and a space, so a rule applied to the whole path would
// show up.
TEST(NameRulesTest, RulesTouchTheFileNameOnly) {
  const std::string path = "/home/me/Мои фото/Щука и ёж.png";
  EXPECT_EQ(ApplyNameRules(path, false, 0), path);
  EXPECT_EQ(ApplyNameRules(path, true, 0), "/home/me/Мои фото/Shuka i ezh.png");
  EXPECT_EQ(ApplyNameRules(path, true, 1), "/home/me/Мои фото/Shukaiezh.png");
  EXPECT_EQ(ApplyNameRules(path, true, 2), "/home/me/Мои фото/Shuka_i_ezh.png");
  EXPECT_EQ(ApplyNameRules(path, false, 2), "/home/me/Мои фото/Щука_и_ёж.png");
  EXPECT_EQ(ApplyNameRules(path, false, 7), path);  // no rule selected: spaces stay
  // Without a slash the whole string counts as the file name.
  EXPECT_EQ(ApplyNameRules("my photo.bmp", false, 1), "myphoto.bmp");
}

}  // namespace
}  // namespace kavlo
