// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/status_lines.h"

#include <vector>

#include "convert/conversion_run.h"
#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "convert/size_target.h"
#include "convert/translations.h"

namespace kavlo {

namespace {

// text in language with %1, %2… replaced by the values in order.
std::string Fill(const char* text, TLanguage language, const std::vector<std::string>& values = {}) {
  std::string result = Translated(text, language);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    const size_t at = result.find(mark);
    if (at != std::string::npos) result.replace(at, mark.size(), values[i]);
  }
  return result;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The count with the Russian form that agrees with it; English has one form for these words.
std::string Counted(int count, const char* one, const char* other, TLanguage language) {
  return Fill(RussianPluralForm(count) == 0 ? one : other, language, {std::to_string(count)});
}

}  // namespace

int RussianPluralForm(int64_t count) {
  const int64_t n = count < 0 ? -count : count;
  if (n % 10 == 1 && n % 100 != 11) return 0;
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return 1;
  return 2;
}

std::string ExtrasInForceText(const TExtras& extras, TLanguage language) {
  const TExtras builtIn;
  std::vector<std::string> parts;
  switch (extras.OutputPlace) {
    case olSubfolder: parts.push_back(Fill("подпапка «%1»", language, {extras.OutputSubfolder})); break;
    case olFolder: parts.push_back(Fill("в папку «%1»", language, {extras.OutputFolder})); break;
    case olTree:
      parts.push_back(Fill("в папку «%1» с подпапками", language, {extras.OutputFolder}));
      if (!extras.TreeBase.empty()) parts.push_back(Fill("подпапки от «%1»", language, {extras.TreeBase}));
      break;
    default: break;
  }
  if (extras.SkipExisting != builtIn.SkipExisting) parts.push_back(Fill("пропуск существующих", language));
  switch (extras.SizeRule) {
    case srFit:
      parts.push_back(Fill("рамка %1×%2", language, {std::to_string(extras.FitWidth), std::to_string(extras.FitHeight)}));
      break;
    case srLongEdge: parts.push_back(Fill("длинная сторона %1", language, {std::to_string(extras.LongEdge)})); break;
    case srScale: parts.push_back(Fill("масштаб %1 %", language, {std::to_string(extras.ScalePercent)})); break;
    default: break;
  }
  if (HasSizeRule(extras) && extras.ShrinkOnly) parts.push_back(Fill("только уменьшать", language));
  if (extras.AutoOrient != builtIn.AutoOrient) parts.push_back(Fill("без поворота по EXIF", language));
  if (extras.KeepMetadata != builtIn.KeepMetadata) parts.push_back(Fill("с метаданными", language));
  if (extras.ToSrgb != builtIn.ToSrgb) parts.push_back(Fill("цвета в sRGB", language));
  if (extras.ColourConvert != builtIn.ColourConvert) parts.push_back(Fill("без преобразования цветов", language));
  if (extras.KeepDates != builtIn.KeepDates) parts.push_back(Fill("с датой файла", language));
  if (extras.FileTimeTaken != builtIn.FileTimeTaken) parts.push_back(Fill("с датой съёмки", language));
  if (extras.WebPLossless != builtIn.WebPLossless) parts.push_back(Fill("WebP без потерь", language));
  if (extras.JpegRecompress != builtIn.JpegRecompress) parts.push_back(Fill("JPEG XL без пересжатия JPEG", language));
  if (extras.StripLocation) parts.push_back(Fill("без координат GPS", language));
  if (extras.JpegLosslessTurn) parts.push_back(Fill("JPEG поворачивается без перекодирования", language));
  if (extras.JpegOptimize) parts.push_back(Fill("оптимизированный JPEG", language));
  if (extras.JpegProgressive) parts.push_back(Fill("прогрессивный JPEG", language));
  if (extras.FirstFrame) parts.push_back(Fill("только первый кадр", language));
  if (extras.JpegChroma == 444 || extras.JpegChroma == 422 || extras.JpegChroma == 420) {
    const std::string c = std::to_string(extras.JpegChroma);
    parts.push_back(Fill("цветность JPEG %1", language, {c.substr(0, 1) + ":" + c.substr(1, 1) + ":" + c.substr(2, 1)}));
  }
  if (extras.MaxSize > 0) parts.push_back(Fill("не больше %1 байт", language, {ByteSizeText(extras.MaxSize)}));
  if (extras.OnlyIfSmaller) parts.push_back(Fill("только если меньше исходного", language));
  if (parts.empty()) return {};
  return Fill("Дополнительно: %1", language, {Joined(parts)});
}

TRunCounts CountOutcomes(const TRunReport& report) {
  TRunCounts counts;
  counts.Converted = report.Count(ocConverted);
  counts.Failed = report.Count(ocFailed);
  counts.Skipped = report.Count(ocSkipped);
  counts.NotStarted = report.Count(ocNotStarted);
  return counts;
}

std::string RunSummaryText(const TRunCounts& counts, TLanguage language) {
  std::vector<std::string> parts;
  if (counts.Converted > 0) parts.push_back(Counted(counts.Converted, "%1 преобразован", "%1 преобразовано", language));
  if (counts.Failed > 0) parts.push_back(Counted(counts.Failed, "%1 с ошибкой", "%1 с ошибками", language));
  if (counts.Skipped > 0) parts.push_back(Counted(counts.Skipped, "%1 пропущен", "%1 пропущено", language));
  if (counts.NotStarted > 0) parts.push_back(Counted(counts.NotStarted, "%1 не начат", "%1 не начато", language));
  const char* headline = counts.NotStarted > 0 ? "Остановлено"
                         : counts.Converted == 0 ? "Ничего не преобразовано"
                                                 : "Готово";
  const std::string head = Translated(headline, language);
  return parts.empty() ? head : head + ": " + Joined(parts);
}

std::string TimeLeftText(int64_t milliseconds, TLanguage language) {
  if (milliseconds < 0) return {};
  const uint32_t shown = milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
  return Fill("осталось %1", language, {ElapsedTimeText(shown)});
}

}  // namespace kavlo
