// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/status_lines.h"

#include <iterator>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/output_place.h"
#include "convert/picture_steps.h"
#include "convert/size_rules.h"
#include "convert/size_target.h"
#include "convert/translations.h"
#include "imaging/flip.h"

namespace kavlo {

namespace {

// text in language with %1, %2… replaced by the values in order.
std::string Fill(const char* text, TLanguage language, const std::vector<std::string>& values = {}) {
  // Each value replaces only the first occurrence of its mark, and a mark the translated text
  // lacks is passed over, so a translation may reorder the marks or drop one. A percent sign with
  // no number after it stays: "масштаб %1 %" with 50 gives "масштаб 50 %".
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
  // The form is chosen by the Russian rule whatever the language is, and forms 1 and 2 share one
  // text: 21 takes one, while 3, 11 and 0 take other.
  return Fill(RussianPluralForm(count) == 0 ? one : other, language, {std::to_string(count)});
}

}  // namespace

// Returns 0 for counts like 1, 21 and 101, 1 for counts like 2 to 4 and 22 to 24, and 2 for the
// rest, 0 included. The sign is dropped first, because the remainder of a negative number would be
// negative and match neither test.
int RussianPluralForm(int64_t count) {
  const int64_t n = count < 0 ? -count : count;
  // The last two digits keep the teens out: 11 and 111 end in 1 but go on to form 2, and the next
  // test does the same for 12 to 14.
  if (n % 10 == 1 && n % 100 != 11) return 0;
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return 1;
  return 2;
}

// Collects one phrase for each setting that departs from its usual state, in the fixed order of
// the tests below, and joins them behind one heading. The result is empty when nothing departs, so
// a caller can tell that there is nothing to show.
std::string ExtrasInForceText(const TExtras& extras, TLanguage language) {
  // Default-constructed, so the comparisons below follow the defaults of TExtras. Their phrases
  // are fixed, though: each one words the non-default state, so changing a default there means
  // rewording its phrase here.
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
  // HasSizeRule also holds for a list in Sizes, so this phrase can appear with no rule phrase
  // before it; the list itself is named further down.
  if (HasSizeRule(extras) && extras.ShrinkOnly) parts.push_back(Fill("только уменьшать", language));
  // FillsBox holds only for the fit rule with fiCrop or fiPad, so the second text below always
  // means padding.
  if (FillsBox(extras)) {
    parts.push_back(Fill(extras.Fill == fiCrop ? "обрезка по рамке, %1" : "поля до рамки, %1", language,
                         {GravityName(extras.Gravity)}));
  }
  if (extras.AspectWidth > 0 && extras.AspectHeight > 0) {
    parts.push_back(Fill("кадр %1:%2", language, {std::to_string(extras.AspectWidth), std::to_string(extras.AspectHeight)}));
  }
  // Only the width and height decide whether there is a cut; an offset of 0 is an ordinary value
  // and is shown.
  if (extras.CropWidth > 0 && extras.CropHeight > 0) {
    parts.push_back(Fill("вырезка %1,%2,%3×%4", language,
                         {std::to_string(extras.CropX), std::to_string(extras.CropY), std::to_string(extras.CropWidth),
                          std::to_string(extras.CropHeight)}));
  }
  if (extras.Flip == flHorizontal) parts.push_back(Fill("отражение слева направо", language));
  if (extras.Flip == flVertical) parts.push_back(Fill("отражение сверху вниз", language));
  if (extras.Turn == 90 || extras.Turn == 180 || extras.Turn == 270)
    parts.push_back(Fill("поворот на %1°", language, {std::to_string(extras.Turn)}));
  if (extras.Grey) parts.push_back(Fill("оттенки серого", language));
  if (extras.Sharpen) parts.push_back(Fill("резкость", language));
  if (!extras.Sizes.empty()) parts.push_back(Fill("размеры %1", language, {extras.Sizes}));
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
  if (extras.PngOptimise) parts.push_back(Fill("сжатый сильнее PNG", language));
  if (extras.Dpi > 0) parts.push_back(Fill("SVG и PDF при %1 dpi", language, {std::to_string(extras.Dpi)}));
  if (extras.FirstFrame) parts.push_back(Fill("только первый кадр", language));
  if (extras.ApngAnimation) parts.push_back(Fill("анимация в PNG как APNG", language));
  if (!extras.Background.empty()) parts.push_back(Fill("фон %1", language, {extras.Background}));
  if (extras.AllPages) parts.push_back(Fill("каждая страница отдельно", language));
  if (extras.RawMode == 1) parts.push_back(Fill("RAW: встроенное превью", language));
  // Limiting the value to these three guarantees the three digits that the substr calls split: 420
  // becomes "4:2:0".
  if (extras.JpegChroma == 444 || extras.JpegChroma == 422 || extras.JpegChroma == 420) {
    const std::string c = std::to_string(extras.JpegChroma);
    parts.push_back(Fill("цветность JPEG %1", language, {c.substr(0, 1) + ":" + c.substr(1, 1) + ":" + c.substr(2, 1)}));
  }
  // In the unit the dialog shows (1 КБ = 1000 bytes); a size not in whole thousands in bytes.
  if (extras.MaxSize > 0 && extras.MaxSize % 1000 == 0)
    parts.push_back(Fill("не больше %1 КБ", language, {std::to_string(extras.MaxSize / 1000)}));
  else if (extras.MaxSize > 0)
    parts.push_back(Fill("не больше %1 байт", language, {std::to_string(extras.MaxSize)}));
  if (extras.OnlyIfSmaller) parts.push_back(Fill("только если меньше исходного", language));
  if (parts.empty()) return {};
  return Fill("Дополнительно: %1", language, {Joined(parts)});
}

namespace {

// The two flags drive the verdicts: Written feeds TRunCounts::Written and RunWarned, Clean feeds
// RunSucceeded. A new kind needs both set with those in mind.
struct TSummaryKindRow {
  TSummaryKind Kind;
  const char* One;   // the Russian form for 1, 21, 101…
  const char* Many;  // and for the other counts
  bool Clean;        // may be part of a success
  bool Written;      // its files have an output
};
// The row order is the order of the parts in RunSummaryText. Counts are looked up by Kind, not by
// position, so rows can be moved without affecting the totals.
const TSummaryKindRow kSummaryKinds[] = {
    {skConverted, "%1 преобразован", "%1 преобразовано", true, true},
    {skPartly, "%1 частично", "%1 частично", false, true},
    {skWarned, "%1 с предупреждением", "%1 с предупреждениями", false, true},
    {skFailed, "%1 с ошибкой", "%1 с ошибками", false, false},
    {skSkipped, "%1 пропущен", "%1 пропущено", false, false},
    {skInWork, "%1 в работе", "%1 в работе", false, false},
    {skNotStarted, "%1 не начат", "%1 не начато", false, false},
};
// This compares the number of rows only; giving each kind exactly one row is up to the table.
static_assert(std::size(kSummaryKinds) == skKindCount, "one row for each kind");

}  // namespace

// A converted entry with any code other than rcConverted or rcConvertedPartly, such as rcOverSize,
// counts as warned. inWork matters only for an entry with no outcome yet.
TSummaryKind SummaryKindOf(const TReportEntry& entry, bool inWork) {
  switch (entry.Outcome) {
    case ocConverted: return entry.Code == rcConverted ? skConverted : entry.Code == rcConvertedPartly ? skPartly : skWarned;
    case ocFailed: return skFailed;
    case ocSkipped: return skSkipped;
    default: return inWork ? skInWork : skNotStarted;
  }
}

int TRunCounts::Written() const {
  int written = 0;
  for (const TSummaryKindRow& row : kSummaryKinds) written += row.Written ? Of[row.Kind] : 0;
  return written;
}

// started is a length from the front of the list: unfinished entries below it count as in work,
// the others as not started. With 5 entries, started 3 and only the first converted, that gives 1
// converted, 2 in work and 2 not started.
TRunCounts CountOutcomes(const TRunReport& report, int started) {
  TRunCounts counts;
  const std::vector<TReportEntry>& entries = report.Entries();
  for (size_t i = 0; i < entries.size(); ++i) ++counts.Of[SummaryKindOf(entries[i], static_cast<int>(i) < started)];
  return counts;
}

// One file of a kind that is not clean is enough to deny success, a skipped one included. The
// final test makes an empty run no success either.
bool RunSucceeded(const TRunCounts& counts) {
  for (const TSummaryKindRow& row : kSummaryKinds)
    if (!row.Clean && counts[row.Kind] > 0) return false;
  return counts.Written() > 0;
}

// True when every file has an output but at least one is partial or warned. 4 converted and 1
// partial give true; 4 converted and 1 skipped give false here and in RunSucceeded.
bool RunWarned(const TRunCounts& counts) {
  if (RunSucceeded(counts) || counts.Written() == 0) return false;
  for (const TSummaryKindRow& row : kSummaryKinds)
    if (!row.Written && counts[row.Kind] > 0) return false;
  return true;
}

std::string RunSummaryText(const TRunCounts& counts, TLanguage language) {
  std::vector<std::string> parts;
  for (const TSummaryKindRow& row : kSummaryKinds)
    if (counts[row.Kind] > 0) parts.push_back(Counted(counts[row.Kind], row.One, row.Many, language));
  // The order of the tests matters: a run with files both in work and waiting is still going, so
  // "Остановлено" needs none in work. "Готово" needs just one output, even beside failures: 3
  // converted and 1 failed read "Готово: 3 преобразовано, 1 с ошибкой".
  const char* headline = counts[skInWork] > 0      ? "Идёт преобразование"
                         : counts[skNotStarted] > 0 ? "Остановлено"
                         : counts.Written() == 0    ? "Ничего не преобразовано"
                                                    : "Готово";
  const std::string head = Translated(headline, language);
  // With no entries at all the headline stands alone, without a colon.
  return parts.empty() ? head : head + ": " + Joined(parts);
}

// A negative time, which EstimatedTimeLeft returns while it is too early to say, gives an empty
// text.
std::string TimeLeftText(int64_t milliseconds, TLanguage language) {
  if (milliseconds < 0) return {};
  // Clamped before narrowing, since a plain cast would wrap a time beyond about 49.7 days round to
  // a short one.
  const uint32_t shown = milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
  return Fill("осталось %1", language, {ElapsedTimeText(shown)});
}

}  // namespace kavlo
