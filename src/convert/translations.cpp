#include "convert/translations.h"

#include "convert/choices.h"
#include "convert/conversion_run.h"
#include "convert/prompts.h"

namespace kavlo {

namespace {

// Smoothing captions share the combo box of the window: their English stays as short.
const TTranslation kEnglish[] = {
    {kNoSizesText, "The operation cannot be done: the new picture sizes are not given."},
    {kLoadFailedText, "The format of this file is not supported, or the file is damaged and cannot be processed."},
    {kSaveFailedText, "The file cannot be saved. When saving as JPG with quality 100%, try a lower quality."},
    {kOutOfMemoryText, "Not enough memory to process the picture."},
    {kOutputExistsText, "the output exists"},
    {kFolderNotMadeText, "cannot make the folder"},
    {kNameBusyText, "the name is being written for another file"},
    {kFolderUnreadableText, "the folder cannot be read"},
    {kAbortQuestionText, "Abort?"},
    {kCloseQuestionText, "The program's worker threads have not finished yet. Do you still want to quit?"},
    {"Грубо (быстро)", "Rough (fast)"},
    {"Плавно (норма)", "Smooth (normal)"},
    {"Супер (медленно)", "Super (slow)"},
    // The state lines (status_lines.cpp).
    {"Дополнительно: %1", "More options: %1"},
    {"подпапка «%1»", "subfolder “%1”"},
    {"в папку «%1»", "into folder “%1”"},
    {"в папку «%1» с подпапками", "into folder “%1” with subfolders"},
    {"подпапки от «%1»", "subfolders from “%1”"},
    {"пропуск существующих", "existing files skipped"},
    {"рамка %1×%2", "box %1×%2"},
    {"длинная сторона %1", "long side %1"},
    {"масштаб %1 %", "scale %1 %"},
    {"только уменьшать", "only shrink"},
    {"без поворота по EXIF", "not turned upright by EXIF"},
    {"без преобразования цветов", "colours not converted"},
    {"с метаданными", "metadata kept"},
    {"цвета в sRGB", "colours to sRGB"},
    {"с датой файла", "file dates kept"},
    {"WebP без потерь", "lossless WebP"},
    {"Готово", "Done"},
    {"Ничего не преобразовано", "Nothing converted"},
    {"Остановлено", "Stopped"},
    {"%1 преобразован", "%1 converted"},
    {"%1 преобразовано", "%1 converted"},
    {"%1 с ошибкой", "%1 failed"},
    {"%1 с ошибками", "%1 failed"},
    {"%1 пропущен", "%1 skipped"},
    {"%1 пропущено", "%1 skipped"},
    {"%1 не начат", "%1 not started"},
    {"%1 не начато", "%1 not started"},
    {"осталось %1", "%1 left"},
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
