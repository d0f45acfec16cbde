// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/translations.h"

#include "convert/choices.h"
#include "convert/conversion_run.h"
#include "convert/prompts.h"
#include "picture/picture_files.h"

namespace kavlo {

namespace {

// Smoothing captions share the combo box of the window: their English stays as short.
const TTranslation kEnglish[] = {
    {kNoSizesText, "The operation cannot be done: the new picture sizes are not given."},
    {kLoadFailedText, "The format of this file is not supported, or the file is damaged and cannot be processed."},
    {kSaveFailedText, "The file cannot be saved. When saving as JPG with quality 100%, try a lower quality."},
    {kOutOfMemoryText, "Not enough memory to process the picture."},
    {kEndedEarlyText, "The file ends before the picture does; the missing part of the picture is filled in."},
    {kAbortQuestionText, "Abort?"},
    {kCloseQuestionText, "The program's worker threads have not finished yet. Do you still want to quit?"},
    {"Грубо (быстро)", "Rough (fast)"},
    {"Плавно (норма)", "Smooth (normal)"},
    {"Супер (медленно)", "Super (slow)"},
};

}  // namespace

std::span<const TTranslation> EnglishTexts() { return kEnglish; }

std::string Translated(const std::string& text, TLanguage language) {
  if (language != TLanguage::English) return text;
  for (const TTranslation& entry : kEnglish)
    if (text == entry.Source) return entry.English;
  return text;
}

}  // namespace kavlo
