// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The English of every Russian text the core shows a user (the worker's prompts, the run's
// questions, the captions of the shared lists). Russian is the source language: a text reads
// as it is written unless the user's language is English. kavlo-batch looks its texts up here;
// the window builds the same pairs into its Qt translation.
#include <span>
#include <string>

#include "platform/language.h"

namespace kavlo {

struct TTranslation {
  const char* Source;   // the Russian text, exactly as the core uses it
  const char* English;
};

std::span<const TTranslation> EnglishTexts();

// text in language: the English of a catalogue text, otherwise text itself.
std::string Translated(const std::string& text, TLanguage language);
// text in the language of this process's locale.
inline std::string UserText(const std::string& text) { return Translated(text, UserLanguage()); }

}  // namespace kavlo
