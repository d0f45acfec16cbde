// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/translations.h"

#include <atomic>
#include <vector>

#include "convert/choices.h"
#include "convert/combine_run.h"
#include "convert/conversion_plan.h"
#include "convert/conversion_run.h"
#include "convert/photo_extras.h"
#include "convert/prompts.h"
#include "convert/run_report.h"
#include "convert/size_target.h"
#include "picture/raw_files.h"
#include "picture/picture_files.h"

namespace kavlo {

namespace {

// Smoothing captions share the combo box of the window: their English stays as short.
const TTranslation kEnglish[] = {
    {kNoSizesText, "The operation cannot be done: the new picture sizes are not given."},
    {kLoadFailedText, "The format of this file is not supported, or the file is damaged and cannot be processed."},
    {kSaveFailedText, "The file cannot be saved. When saving as JPG with quality 100%, try a lower quality."},
    {kOutOfMemoryText, "Not enough memory to process the picture."},
    {kCannotSaveText, "The file cannot be saved."},
    {kOutputExistsText, "the output exists"},
    {kNameBusyText, "the name is being written for another file"},
    {kFolderUnreadableText, "the folder cannot be read"},
    {kFolderFailedText, "The folder %s cannot be created: %s"},
    {kEndedEarlyText, "The file ends before the picture does; the missing part of the picture is filled in."},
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
    {"обрезка по рамке, %1", "cropped to the box, %1"},
    {"поля до рамки, %1", "padded to the box, %1"},
    {"кадр %1:%2", "aspect %1:%2"},
    {"вырезка %1,%2,%3×%4", "cut %1,%2,%3×%4"},
    {"отражение слева направо", "flipped left-right"},
    {"отражение сверху вниз", "flipped top-bottom"},
    {"поворот на %1°", "turned %1°"},
    {"оттенки серого", "greyscale"},
    {"резкость", "sharpened"},
    {"размеры %1", "sizes %1"},
    {"без поворота по EXIF", "not turned upright by EXIF"},
    {"без преобразования цветов", "colours not converted"},
    {"с метаданными", "metadata kept"},
    {"цвета в sRGB", "colours to sRGB"},
    {"с датой файла", "file dates kept"},
    {"с датой съёмки", "file dates from the capture time"},
    {"WebP без потерь", "lossless WebP"},
    {"JPEG XL без пересжатия JPEG", "JPEG XL without JPEG recompression"},
    {"без координат GPS", "GPS location removed"},
    {"JPEG поворачивается без перекодирования", "JPEG turned without re-encoding"},
    {"оптимизированный JPEG", "optimised JPEG"},
    {"сжатый сильнее PNG", "smallest PNG"},
    {"SVG и PDF при %1 dpi", "SVG and PDF at %1 dpi"},
    {"прогрессивный JPEG", "progressive JPEG"},
    {"только первый кадр", "first frame only"},
    {"анимация в PNG как APNG", "animations into PNG as APNG"},
    {"фон %1", "background %1"},
    {"каждая страница отдельно", "every page a file"},
    {"RAW: встроенное превью", "RAW: the embedded preview"},
    {"цветность JPEG %1", "JPEG chroma %1"},
    {"не больше %1 байт", "no more than %1 bytes"},
    {"не больше %1 КБ", "no more than %1 KB"},
    {"только если меньше исходного", "only if smaller than the source"},
    {"Повёрнут с перекодированием: края картинки не кратны блоку JPEG, без перекодирования они были бы обрезаны.",
     "Turned by re-encoding: the picture's edges are not whole JPEG blocks and a turn without re-encoding would trim them."},
    {kOverSizeText, "Over the size asked: %s bytes at the lowest quality, no more than %s bytes asked."},
    {kAnimationOverSizeText, "Over the size asked: the animation is %s bytes, no more than %s bytes asked."},
    {kProfileNotWrittenText, "The colour profile is damaged and was not written: the colours were converted to sRGB."},
    {kKeptLargerText, "The result is larger than the source but kept: a copy of the source would not match it in picture or metadata."},
    {kEstimateText, "%s bytes, %s×%s"},
    {kChosenQualityText, "quality %s"},
    {"первый кадр из %s", "first frame of %s"},
    {kPageOneOfText, "page 1 of %s"},
    {kWithoutMotionVideoText, "without the motion video"},
    {kWithoutGainMapText, "without the HDR gain map"},
    {kPageFilesText, "%s pages, each a file of its own"},
    {kCombinedPagesText, "pages in one file: %s"},
    {kCombinedLeftOutText, "without the pages of: %s"},
    {kCombinedFailedSourceText, "a page could not be made: %s"},
    {kCombinedNoPagesText, "not a single page"},
    {kRawPreviewText, "the camera's embedded preview (%s), not the raw data"},
    {kSizeFilesText, "%s sizes, each a file of its own"},
    {kSizesDroppedText, "without the sizes above the source's: %s"},
    {"%1 частично", "%1 in part"},
    {"Готово", "Done"},
    {"Ничего не преобразовано", "Nothing converted"},
    {"Остановлено", "Stopped"},
    {"%1 преобразован", "%1 converted"},
    {"%1 преобразовано", "%1 converted"},
    {"%1 с ошибкой", "%1 failed"},
    {"%1 с ошибками", "%1 failed"},
    {"%1 пропущен", "%1 skipped"},
    {"%1 пропущено", "%1 skipped"},
    {"%1 с предупреждением", "%1 with warnings"},
    {"%1 с предупреждениями", "%1 with warnings"},
    {"%1 в работе", "%1 in work"},
    {"Идёт преобразование", "Converting"},
    {kInWorkWord, "in work"},
    {"%1 не начат", "%1 not started"},
    {"%1 не начато", "%1 not started"},
    {"осталось %1", "%1 left"},
    // the report
    {kSkippedWord, "skipped"},
    {kFailedWord, "failed"},
    {kNotStartedWord, "not started"},
};

// The readers' and writers' messages as they come in a failure's reason.
const TTranslation kRussian[] = {
    {"Bitmap image is not valid", "Неверный формат картинки BMP"},
    {"Stream read error", "Ошибка чтения файла"},
    {"Stream write error", "Ошибка записи файла"},
    {"Cannot open file %s", "Не удаётся открыть файл %s"},
    {"Cannot create file %s", "Не удаётся создать файл %s"},
    {"Unable to write to %s", "Не удаётся записать в %s"},
    {"Not enough memory", "Недостаточно памяти"},
    {"Read file error", "Ошибка чтения файла"},
    {"Read data from file error", "Ошибка чтения данных из файла"},
    {"Open file error", "Ошибка открытия файла"},
    {"File not found", "Файл не найден"},
    {"Disk write error", "Ошибка записи на диск"},
    {"Pixel index out of range", "Индекс точки вне допустимых пределов"},
    {"Scan line index out of range", "Номер строки вне допустимых пределов"},
    {"Not enough image data", "Недостаточно данных картинки"},
    {"Only support 24 or 32 bit images", "Поддерживаются только 24- и 32-битные картинки"},
    {"Image too large for a TGA file", "Картинка слишком велика для файла TGA"},
    {"Invalid picture size %s", "Недопустимый размер картинки %s"},
    {"JPEG error #%s", "Ошибка JPEG №%s"},
    {"Couldn't read file %s.", "Не удаётся прочитать файл %s."},
    {"Couldn't load %s. Colormapped TGA files not supported.",
     "Не удаётся загрузить %s. Файлы TGA с палитрой не поддерживаются."},
    {"Couldn't load %s. Only 24 and 32 bit TGA files supported.",
     "Не удаётся загрузить %s. Поддерживаются только 24- и 32-битные файлы TGA."},
    {"Can't create info structure for the PNG image", "Не удаётся создать описание картинки PNG"},
    {"Can't create a read structure for the PNG image", "Не удаётся начать чтение картинки PNG"},
    {"Can't create a write structure for the PNG image", "Не удаётся начать запись картинки PNG"},
    {"GIF: no picture in the file", "GIF: в файле нет картинки"},
    {"GIF: no colour table", "GIF: нет палитры"},
    {"GIF: file cut short", "GIF: файл обрезан"},
    {"GIF: damaged frame", "GIF: кадр повреждён"},
    {"GIF: damaged file", "GIF: файл повреждён"},
    {"HEIF: out of memory", "HEIF: недостаточно памяти"},
    {"HEIF: no picture decoded", "HEIF: картинка не прочитана"},
    {"HEIF: empty picture", "HEIF: пустая картинка"},
    {"TIFF: out of memory", "TIFF: недостаточно памяти"},
    {"TIFF: empty picture", "TIFF: пустая картинка"},
    {"TIFF: truncated", "TIFF: файл обрезан"},
    {"TIFF: damaged data at row %s: %s", "TIFF: данные повреждены в строке %s: %s"},
    {"TIFF: damaged data at row %s", "TIFF: данные повреждены в строке %s"},
    {"TIFF: damaged data: %s", "TIFF: данные повреждены: %s"},
    {"TIFF: damaged data", "TIFF: данные повреждены"},
    // More particular layouts first: the first pattern that fits is taken.
    {"TIFF: unsupported layout: %s float samples", "TIFF: не поддерживается: отсчёты с плавающей точкой (%s)"},
    {"TIFF: unsupported layout: %s complex samples", "TIFF: не поддерживается: комплексные отсчёты (%s)"},
    {"TIFF: unsupported layout: %s samples", "TIFF: не поддерживается: отсчёты %s"},
    {"TIFF: unsupported layout: %s", "TIFF: не поддерживается: %s"},
    {"the name is being written by another file", "имя занято файлом, который сейчас записывается"},
};

// Matches text against a source with "%s" places; the parts found go to parts. A place takes
// everything up to the first occurrence of the literal after it; the last literal ends the text.
// A place followed by a word of the sentence (" samples") stands for one word of ours ("14-bit"),
// so a library's sentence never lands inside our own: it is matched by a pattern that ends in it.
bool Matches(const std::string& source, const std::string& text, std::vector<std::string>& parts) {
  // The source is cut into the literal pieces around its places, so n places give n + 1 pieces.
  // "TIFF: damaged data at row %s: %s" gives "TIFF: damaged data at row ", ": " and an empty last
  // piece.
  std::vector<std::string> literals;
  size_t s = 0;
  for (size_t place = source.find("%s"); place != std::string::npos; place = source.find("%s", s)) {
    literals.push_back(source.substr(s, place - s));
    s = place + 2;
  }
  // The tail is stored even when it is empty. An empty last piece means the source ends in a
  // place, which then takes the rest of the text, spaces included.
  literals.push_back(source.substr(s));
  // Cleared before any return, so the caller can pass the same vector for one row after another.
  // After a false result it may still hold the parts found before the mismatch, so it is to be
  // read only after true.
  parts.clear();
  // A source without places has one piece, which would be both first and last below; it has to
  // equal the whole text and yields no parts.
  if (literals.size() == 1) return text == source;
  const std::string& first = literals.front();
  const std::string& last = literals.back();
  // The two lengths are added up first so that the first and last pieces cannot share characters
  // of a short text. It also keeps the subtraction of the last piece's size from wrapping below
  // zero.
  if (text.size() < first.size() + last.size() || text.compare(0, first.size(), first) != 0 ||
      text.compare(text.size() - last.size(), last.size(), last) != 0)
    return false;
  // From here t is where the current place starts and end is where the last piece starts; every
  // part is cut from between the two.
  size_t t = first.size();
  const size_t end = text.size() - last.size();
  // Only the pieces between two places are looked for, so a source with one place skips this loop.
  // For "TIFF: damaged data at row 12: bad code" t starts at 26, ": " is found at 28, the first
  // part is "12" and t moves on to 30.
  for (size_t i = 1; i + 1 < literals.size(); ++i) {
    const size_t at = text.find(literals[i], t);
    // The check for npos has to come first, as adding a length to npos wraps round to a small
    // number. The second check keeps a middle piece from running into the last one. "TIFF: damaged
    // data at row 12" has no ": " after the number, so it fails here and is left to the row with
    // one place.
    if (at == std::string::npos || at + literals[i].size() > end) return false;
    // The piece itself starts with a space, so a space found before it lies inside the place,
    // which then holds more than one word.
    if (!literals[i].empty() && literals[i][0] == ' ' && text.find(' ', t) < at) return false;
    parts.push_back(text.substr(t, at - t));
    t = at + literals[i].size();
  }
  // The same one-word rule for the last place. With " samples" as the last piece, "14-bit samples"
  // passes because its first space is at end, while "14-bit odd samples" is refused and goes on to
  // the more general layout row.
  if (!last.empty() && last[0] == ' ' && text.find(' ', t) < end) return false;
  parts.push_back(text.substr(t, end - t));
  return true;
}

// Puts the parts into the "%s" places from left to right. Only the pattern is scanned, so a "%s"
// inside a part stays as text. A place without a part becomes empty, and parts left over are
// dropped. As places carry no numbers, a translation has to keep them in the order of its source.
std::string Filled(const std::string& pattern, const std::vector<std::string>& parts) {
  std::string out;
  size_t s = 0, i = 0;
  for (size_t place = pattern.find("%s"); place != std::string::npos; place = pattern.find("%s", s)) {
    out += pattern.substr(s, place - s);
    out += i < parts.size() ? parts[i++] : std::string();
    s = place + 2;
  }
  return out + pattern.substr(s);
}

// Kept as an int so that a value below zero can mean that no language has been set; atomic, so
// that one thread may set it while others read it.
std::atomic<int> textLanguage{-1};  // -1: the locale's

}  // namespace

// Both spans look straight into the static tables, so they stay valid while the program runs and
// nothing is copied.
std::span<const TTranslation> EnglishTexts() { return kEnglish; }
// In these rows Source is the English message and the field named English holds the Russian text,
// the reverse of the other table.
std::span<const TTranslation> RussianReasons() { return kRussian; }

// The whole text has to equal a row's source. A pattern must therefore be looked up with its "%1"
// or "%s" still in it and filled afterwards; once filled it no longer matches and comes back
// unchanged, as does any text without a row.
std::string Translated(const std::string& text, TLanguage language) {
  if (language != TLanguage::English) return text;
  for (const TTranslation& entry : kEnglish)
    if (text == entry.Source) return entry.English;
  return text;
}

// For texts put together from several sentences, where a comparison of the whole would find
// nothing. The rows work one after another on the same result, so where two sources overlap the
// earlier row wins, and what no row covers stays as it was.
std::string TranslatedSentences(const std::string& text, TLanguage language) {
  if (language != TLanguage::English) return text;
  std::string result = text;
  for (const TTranslation& entry : kEnglish) {
    const std::string source = entry.Source;
    // The size counts bytes, not letters: in UTF-8 a Cyrillic letter takes two, so "Готово" has 12
    // and is passed over. This also keeps out an empty source, which would be found at every
    // position. Rows with a percent sign are left out because their places are already filled in a
    // finished text.
    if (source.size() < 16 || source.find('%') != std::string::npos) continue;  // whole sentences only
    // The search goes on one byte after the start of the replacement, so it runs through the new
    // text too. A row's English must not contain its own source, or the replacing would not end.
    for (size_t at = result.find(source); at != std::string::npos; at = result.find(source, at + 1))
      result.replace(at, source.size(), entry.English);
  }
  return result;
}

// Takes the first row whose source fits and carries the parts found in the reason over into the
// Russian pattern: "JPEG error #53" gives the part "53" and "Ошибка JPEG №53". A row placed after
// a more general one that also fits is never reached. A reason that fits no row is returned as it
// came.
std::string TranslatedReason(const std::string& reason, TLanguage language) {
  if (language != TLanguage::Russian) return reason;
  std::vector<std::string> parts;
  for (const TTranslation& entry : kRussian)
    if (Matches(entry.Source, reason, parts)) return Filled(entry.English, parts);
  return reason;
}

TLanguage TextLanguage() {
  // Loaded once, so that the test and the cast below see the same value even if another thread
  // sets the language in between.
  const int language = textLanguage.load();
  // Until a language is set, UserLanguage is asked at every call and its answer is not stored
  // here.
  return language < 0 ? UserLanguage() : static_cast<TLanguage>(language);
}

// The language's number must not be negative, or TextLanguage would take it for not set.
void SetTextLanguage(TLanguage language) { textLanguage.store(static_cast<int>(language)); }

// The pattern goes through the one-argument UserText first and is filled after that, so the parts
// go in exactly as given: file names and numbers are not looked up or translated.
std::string UserText(const std::string& pattern, std::initializer_list<std::string> parts) {
  return Filled(UserText(pattern), std::vector<std::string>(parts));
}

}  // namespace kavlo
