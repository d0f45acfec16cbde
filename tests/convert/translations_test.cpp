// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/translations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "convert/choices.h"
#include "convert/conversion_run.h"
#include "convert/prompts.h"
#include "convert/run_report.h"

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
                                   kFolderFailedText, kAbortQuestionText, kCloseQuestionText,
                                   kOutputExistsText, kSkippedWord, kFailedWord, kNotStartedWord};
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

// A worker's warnings, one or several joined, read in English; nothing Russian is left over.
TEST(TranslationsTest, WarningsInEnglish) {
  const std::string warnings[] = {kEndedEarlyText, kTurnedByReencodingText, kKeptLargerText,
                                  std::string(kTurnedByReencodingText) + " " + kKeptLargerText,
                                  std::string(kEndedEarlyText) + " " + kTurnedByReencodingText};
  for (const std::string& warning : warnings) {
    const std::string english = TranslatedSentences(warning, TLanguage::English);
    EXPECT_FALSE(HasCyrillic(english)) << english;
    EXPECT_EQ(TranslatedSentences(warning, TLanguage::Russian), warning);
  }
  EXPECT_EQ(TranslatedSentences(std::string(kKeptLargerText) + " " + kKeptLargerText, TLanguage::English),
            Translated(kKeptLargerText, TLanguage::English) + " " + Translated(kKeptLargerText, TLanguage::English));
  EXPECT_EQ(TranslatedSentences("/a/b.jpg", TLanguage::English), "/a/b.jpg");
}

// A reader's or writer's English message in a Russian reason, the parts in its "%s" places kept.
TEST(TranslationsTest, ReasonsInRussian) {
  const struct {
    std::string reason, russian;
  } cases[] = {
      {"Stream read error", "Ошибка чтения файла"},
      {"Cannot open file /a b/c.bmp", "Не удаётся открыть файл /a b/c.bmp"},
      {"JPEG error #42", "Ошибка JPEG №42"},
      {"TIFF: unsupported layout: 14-bit samples", "TIFF: не поддерживается: отсчёты 14-bit"},
      // A library's own sentence comes after ours, whole, never inside it.
      {"TIFF: unsupported layout: Sorry, can not handle images with 14-bit samples",
       "TIFF: не поддерживается: Sorry, can not handle images with 14-bit samples"},
      {"TIFF: unsupported layout: Sorry, can not handle 24-bit float samples",
       "TIFF: не поддерживается: Sorry, can not handle 24-bit float samples"},
      {"Couldn't load \"/p/x.tga\". Only 24 and 32 bit TGA files supported.",
       "Не удаётся загрузить \"/p/x.tga\". Поддерживаются только 24- и 32-битные файлы TGA."},
      {"Couldn't load \"/p/x.tga\".", "Couldn't load \"/p/x.tga\"."},  // the ending differs: as it is
      {"Stream read error!", "Stream read error!"},
      {"No such file or directory", "No such file or directory"},  // the system's own text
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslatedReason(c.reason, TLanguage::Russian), c.russian) << c.reason;
    EXPECT_EQ(TranslatedReason(c.reason, TLanguage::English), c.reason);
  }
  for (const TTranslation& entry : RussianReasons()) {
    EXPECT_FALSE(HasCyrillic(entry.Source)) << entry.Source;
    EXPECT_TRUE(HasCyrillic(entry.English)) << entry.Source;
  }
}

int Places(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++count;
  return count;
}

TEST(TranslationsTest, PatternsKeepTheirPlaces) {
  for (const TTranslation& entry : EnglishTexts()) EXPECT_EQ(Places(entry.Source), Places(entry.English)) << entry.Source;
  for (const TTranslation& entry : RussianReasons()) EXPECT_EQ(Places(entry.Source), Places(entry.English)) << entry.Source;
  SetTextLanguage(TLanguage::English);
  EXPECT_EQ(UserText(kFolderFailedText, {"/out/x/", "Permission denied"}),
            "The folder /out/x/ cannot be created: Permission denied");
  SetTextLanguage(TLanguage::Russian);
  EXPECT_EQ(UserText(kFolderFailedText, {"/out/x/", "Permission denied"}),
            "Не удаётся создать папку /out/x/: Permission denied");
  SetTextLanguage(UserLanguage());
}

}  // namespace
}  // namespace kavlo
