// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-line texts the front ends show about the state of things: the extras in force, the end
// of a run, the time left. Russian as written; English through the core catalogue.
#include <cstdint>
#include <string>

#include "convert/extras.h"
#include "convert/run_report.h"
#include "platform/language.h"

namespace kavlo {

// "Дополнительно: подпапка «half», масштаб 50 %, без поворота по EXIF": every extra that changes
// what a run writes, compared with the built-in values. "" when none does. Values of a rule or
// place not chosen do not count.
std::string ExtrasInForceText(const TExtras& extras, TLanguage language);

struct TRunCounts {
  int Converted = 0;
  int Failed = 0;
  int Skipped = 0;
  int NotStarted = 0;
  int Partly = 0;  // converted without a part of the source (not counted in Converted)
};

TRunCounts CountOutcomes(const TRunReport& report);

// Only a run that converted every file it was given counts as a success: a run that skipped
// or failed everything, or was stopped, must not read like one.
inline bool RunSucceeded(const TRunCounts& counts) {
  return counts.Converted + counts.Partly > 0 && counts.Failed == 0 && counts.Skipped == 0 && counts.NotStarted == 0;
}
// A run that succeeded, but some file of it lost a part of its source.
inline bool RunSucceededPartly(const TRunCounts& counts) { return RunSucceeded(counts) && counts.Partly > 0; }

// "Готово: 10 преобразовано, 3 частично, 2 с ошибками, 1 пропущен" (частично: converted
// without a part of the source); a run that converted nothing reads
// "Ничего не преобразовано: …", a stopped one "Остановлено: …". Counts of zero are left out.
std::string RunSummaryText(const TRunCounts& counts, TLanguage language);

// "осталось 00:01:23" for a time left in milliseconds; "" while it is unknown (below 0).
std::string TimeLeftText(int64_t milliseconds, TLanguage language);

// 0 for one (1, 21, 101), 1 for few (2-4, 22-24), 2 for many (0, 5-20, 25-30, 111-114).
int RussianPluralForm(int64_t count);

}  // namespace kavlo
