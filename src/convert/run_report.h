// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What happened to each file of the last run, and what a run would do (the dry run).
//
//  - One entry per file of the list, in list order; a file the run never started stays
//    "not started".
//  - The entries are fed from the workers' completions (TConversionRun::Notify) on the main
//    thread.
//  - Text(): one line per file, "SOURCE -> OUTPUT" for a converted file ("SOURCE -> OUTPUT
//    (WARNING)" when its reader warned), "SOURCE: skipped
//    (REASON)", "SOURCE: failed (REASON)", "SOURCE: not started". A file written without a
//    part of its source (a page, frames, a motion video, a gain map) is converted, code
//    "converted-partly", its reason naming each part left out. JsonLines(): one object per
//    file, {"source","output","outcome","code","reason","milliseconds"}: code a stable word for
//    scripts, reason for people, in the user's language.
//  - The words of Text() and every reason are in the core's language (convert/translations.h);
//    the JSON outcome stays the English word above, for scripts.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/converter_thread.h"

namespace kavlo {

enum TOutcome { ocNotStarted, ocConverted, ocSkipped, ocFailed };

// "not started", "converted", "skipped", "failed".
const char* OutcomeName(TOutcome outcome);

// Why an entry ended as it did; the words (ReportCodeName) stay fixed for scripts.
enum TReportCode {
  rcNotStarted,        // "not-started"
  rcConverted,         // "converted"
  rcSkippedExists,     // "skipped-exists": an earlier run's output is there
  rcFailedLoad,        // "failed-load": not a picture we read, damaged, missing
  rcFailedSave,        // "failed-save": the output could not be written
  rcFailedSize,        // "failed-size": no usable size
  rcFailedMemory,      // "failed-memory": out of memory or beyond the picture-size limit
  rcUnreadableFolder,  // "unreadable-folder": a folder of -r could not be read
  rcConvertedWithWarnings,  // "converted-with-warnings": written, but the reader warned (the reason says how)
  rcOverSize,          // "over-size": written at the lowest quality, still over the target size
  rcConvertedPartly,   // "converted-partly": written, but a part of the source is not in it (the reason names it)
};
const char* ReportCodeName(TReportCode code);

struct TReportEntry {
  std::string Source;
  std::string Output;  // the name written; for a skipped or failed file the name it was to get
  TOutcome Outcome = ocNotStarted;
  TReportCode Code = rcNotStarted;
  std::string Reason;  // why a file was skipped or failed; a converted file's warning
  uint32_t Milliseconds = 0;

  bool operator==(const TReportEntry&) const = default;
};

// The words of Text(), in the catalogue like every shown text.
inline constexpr const char* kSkippedWord = "пропущен";
inline constexpr const char* kFailedWord = "ошибка";
inline constexpr const char* kNotStartedWord = "не начат";
inline constexpr const char* kInWorkWord = "в работе";  // a file being converted now

// The reason of an "over-size" entry: the size written and the size asked, in bytes.
std::string OverSizeReason(const TZuPicConverterThread& worker);

// The size and dimensions of an output made in memory (TZuPicConverterThread::ConvertInMemory).
inline constexpr const char* kEstimateText = "%s байт, %s×%s";
inline constexpr const char* kChosenQualityText = "качество %s";
// The dry run's line for a file made in memory: planned's line with the output's size, its
// dimensions, the quality a target size chose and, when over the size, why.
std::string EstimateLine(const TReportEntry& planned, const TZuPicConverterThread& worker);

// The entry a finished worker leaves.
TReportEntry EntryOf(const TZuPicConverterThread& worker);

class TRunReport {
 public:
  // A new run over sources: every entry not started.
  void Begin(const std::vector<std::string>& sources);
  // One more entry, not started, at the end (a list that grows while the run goes).
  void Add(const std::string& source);
  // The completion of the worker for entry index (ignored when the index is outside the list).
  void Record(const TZuPicConverterThread& worker);
  void Set(size_t index, TReportEntry entry);

  const std::vector<TReportEntry>& Entries() const { return entries_; }
  int Count(TOutcome outcome) const;
  // Converted entries that left a part of their source out.
  int CountPartly() const;
  // started: while the run goes on, the files handed to workers so far; those of them not
  // finished read "в работе" instead of "не начат".
  std::string Text(int started = 0) const;
  std::string JsonLines() const;

 private:
  std::vector<TReportEntry> entries_;
};

// One line of Text() for an entry (no newline); inWork: a file not finished is being converted.
std::string ReportLine(const TReportEntry& entry, bool inWork = false);
// One JSON line of an entry (no newline).
std::string JsonLine(const TReportEntry& entry);
// A JSON string literal of text: control characters, quote and backslash escaped; valid UTF-8
// as it is; every byte that is not part of valid UTF-8 as "\udcXX" (XX the byte in hex), the
// convention Python's "surrogateescape" reads back (os.fsencode gives the bytes again).
std::string JsonString(const std::string& text);

// The dry run: what a run over sources with these choices would write, file for file, with every
// rule applied (output place, skip existing, prefix, name rules, the names earlier files take),
// without decoding a picture or writing anything; a file's headers are read for the parts its
// plan leaves out (convert/conversion_plan.h), so a file the run would write without a part is
// predicted "converted-partly" with the run's reason. It predicts a run in which every readable file converts:
// a file that does not exist or has no picture extension is predicted to fail, and so is one
// whose output folder cannot be made or written or whose output name is too long.
// The save-time name rules are read from SaveSettings() as the workers read them.
TRunReport PlanRun(const std::vector<std::string>& sources, const TConversionChoices& choices);

// The time left, in milliseconds, after done of total files took elapsed milliseconds; -1 while
// fewer than minimumDone files are done (too early to say).
int64_t EstimatedTimeLeft(uint32_t elapsed, int done, int total, int minimumDone = 3);

}  // namespace kavlo
