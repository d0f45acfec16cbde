// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/translations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "convert/choices.h"
#include "convert/conversion_run.h"
#include "convert/prompts.h"

namespace kavlo {
namespace {

bool HasCyrillic(const std::string& text) {
  // UTF-8 lead bytes 0xD0..0xD3 start the Cyrillic block U+0400..U+04FF.
  for (unsigned char c : text)
    if (c >= 0xD0 && c <= 0xD3) return true;
  return false;
}

TEST(TranslationsTest, RussianAsWrittenEnglishFromTheCatalogue) {
  EXPECT_EQ(Translated(kAbortQuestionText, TLanguage::Russian), kAbortQuestionText);
  EXPECT_EQ(Translated(kAbortQuestionText, TLanguage::English), "Abort?");
  EXPECT_EQ(Translated(kOutOfMemoryText, TLanguage::English), "Not enough memory to process the picture.");
  // A text outside the catalogue (the readers' own English messages) passes unchanged.
  EXPECT_EQ(Translated("Bitmap image is not valid", TLanguage::English), "Bitmap image is not valid");
}

// Every Russian text the core can show a user has its English: the prompts, the questions and
// every caption of the shared lists (entries added later included).
TEST(TranslationsTest, EveryCoreTextHasItsEnglish) {
  std::set<std::string> russian = {kNoSizesText, kLoadFailedText, kSaveFailedText, kOutOfMemoryText,
                                   kAbortQuestionText, kCloseQuestionText};
  for (const auto& entry : Formats()) russian.insert(entry.Caption);
  for (const auto& entry : Operations()) russian.insert(entry.Caption);
  for (const auto& entry : Smoothings()) russian.insert(entry.Caption);
  for (const std::string& text : russian) {
    if (!HasCyrillic(text)) continue;
    const std::string english = Translated(text, TLanguage::English);
    EXPECT_NE(english, text);
    EXPECT_FALSE(HasCyrillic(english)) << english;
  }
  std::set<std::string> sources;
  for (const TTranslation& entry : EnglishTexts()) {
    EXPECT_TRUE(sources.insert(entry.Source).second) << "twice: " << entry.Source;
    EXPECT_FALSE(std::string(entry.English).empty()) << entry.Source;
  }
}

}  // namespace
}  // namespace kavlo
