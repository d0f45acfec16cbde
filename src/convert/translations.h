// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one catalogue of every text the core shows a user (the worker's prompts, the run's
// questions, the captions of the shared lists, the report's words, the readers' and writers'
// messages). Russian is the source language: a text reads as it is written unless the user's
// language is English. kavlo-batch looks its texts up here; the window builds the same pairs
// into its Qt translation and sets the core's language to its own.
//
//  - Patterns: "%s" in a source stands for a part that passes unchanged (a path, a number).
//  - The readers' and writers' messages are English by birth (a message box shows them as the
//    readers wrote them); in a reason of the run's report a Russian user reads them in Russian.
#include <initializer_list>
#include <span>
#include <string>

#include "platform/language.h"

namespace kavlo {

struct TTranslation {
  const char* Source;   // the Russian text, exactly as the core uses it
  const char* English;
};

std::span<const TTranslation> EnglishTexts();
// The readers' and writers' own English messages with their Russian (Source is the English).
std::span<const TTranslation> RussianReasons();

// text in language: the English of a catalogue text, otherwise text itself.
std::string Translated(const std::string& text, TLanguage language);
// A reason a reader, a writer or the worker gave (English) in language: the Russian of a
// catalogue message, otherwise the reason itself (a system's own text, a path).
std::string TranslatedReason(const std::string& reason, TLanguage language);

// text made of catalogue texts joined by blanks (a worker's warnings) in language: each one
// found in it is replaced by its English; what is not in the catalogue stays as it is.
std::string TranslatedSentences(const std::string& text, TLanguage language);

// The language the core's texts are given in: the locale's unless a front end set another.
TLanguage TextLanguage();
void SetTextLanguage(TLanguage language);

// text in the core's language.
inline std::string UserText(const std::string& text) { return Translated(text, TextLanguage()); }
// pattern (a catalogue text with "%s" places) in the core's language, the places filled in order.
std::string UserText(const std::string& pattern, std::initializer_list<std::string> parts);

}  // namespace kavlo
