// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes as the core asks for them (the front ends draw them), and the worker's texts.
#include <initializer_list>

namespace kavlo {

// ---- message boxes -----------------------------------------------------------------------

// Warning, error and confirmation boxes (titled "Warning", "Error" and "Confirm").
enum TMsgDlgType { mtWarning, mtError, mtConfirmation };
// Buttons, captioned "&Yes", "&No", "OK", "Cancel", "&Abort", "&Ignore".
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbIgnore };
// A set of buttons: bit (1 << button) for each button offered.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set |= 1u << b;
  return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) { return (set & (1u << b)) != 0; }

// The worker's prompts: no usable size, an unreadable source, a failed save, and its answer to a
// failure inside the conversion.
inline constexpr const char* kNoSizesText =
    "Операция не может быть выполнена, так как новые размеры картинки не указаны.";
inline constexpr const char* kLoadFailedText =
    "Формат данного файла не поддерживается, либо файл повреждён и не может быть обработан.";
inline constexpr const char* kSaveFailedText =
    "Файл не может быть сохранён. Для сохранения в формате JPG с качеством 100% следует "
    "попробовать снизить качество.";
inline constexpr const char* kOutOfMemoryText = "Недостаточно памяти для обработки картинки.";
// An output's folder that cannot be made: the folder, then the system's reason.
inline constexpr const char* kFolderFailedText = "Не удаётся создать папку %s: %s";

// Reasons a report gives beside the fixed texts above.
inline constexpr const char* kOutputExistsText = "выходной файл уже есть";
inline constexpr const char* kNameBusyText = "это имя сейчас записывается для другого файла";
inline constexpr const char* kFolderUnreadableText = "папку нельзя прочитать";

}  // namespace kavlo
