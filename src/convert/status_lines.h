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

// The kinds of outcome the summary counts apart (the table in status_lines.cpp gives the order
// it names them in). A new report code
// finds its kind in SummaryKindOf; a new kind is one enumerator here and one row of the table
// in status_lines.cpp (its two Russian forms, whether it is a clean success, whether a file of
// that kind was written).
enum TSummaryKind {
  skConverted,     // written as asked
  skWarned,        // written, but the reader, the turn or the size target warned
  skFailed,
  skSkipped,
  skInWork,        // a run going on: started, not finished
  skNotStarted,
  skPartly,        // written without a part of the source (a page, frames, the motion video)
  skKindCount
};

// The kind an entry of the report counts as; inWork: the run goes on and the file was handed
// to a worker.
TSummaryKind SummaryKindOf(const TReportEntry& entry, bool inWork = false);

struct TRunCounts {
  int Of[skKindCount] = {};
  int operator[](TSummaryKind kind) const { return Of[kind]; }
  // Files with an output written, warned or not.
  int Written() const;
};

// started: while a run goes on, the files handed to workers so far (the first started entries
// of the list); those not finished count as in work. 0 once the run has ended.
TRunCounts CountOutcomes(const TRunReport& report, int started = 0);

// Only a run that converted every file it was given, without a warning, counts as a success:
// a run that warned, skipped or failed anything, or was stopped, must not read like one.
bool RunSucceeded(const TRunCounts& counts);
// Every file was written, some with warnings: neither a success nor a failure.
bool RunWarned(const TRunCounts& counts);

// "Готово: 10 преобразовано, 2 с предупреждениями, 2 с ошибками, 1 пропущен"; a run that wrote
// nothing reads "Ничего не преобразовано: …", a stopped one "Остановлено: …", one still going
// "Идёт преобразование: …". Counts of zero are left out.
std::string RunSummaryText(const TRunCounts& counts, TLanguage language);

// "осталось 00:01:23" for a time left in milliseconds; "" while it is unknown (below 0).
std::string TimeLeftText(int64_t milliseconds, TLanguage language);

// 0 for one (1, 21, 101), 1 for few (2-4, 22-24), 2 for many (0, 5-20, 25-30, 111-114).
int RussianPluralForm(int64_t count);

}  // namespace kavlo
