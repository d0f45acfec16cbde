// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/run_report.h"

#include <cerrno>
#include <memory>

#include "convert/conversion_plan.h"
#include "convert/done_journal.h"
#include "convert/output_names.h"
#include "convert/output_place.h"
#include "convert/size_target.h"
#include "convert/translations.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

// Turns the result of each source into a report entry, and entries into text lines, JSON lines and
// counts. A finished worker passes through EntryOf into the slot of its file, so the report keeps
// the order of the sources whatever order the workers end in. PlanRun fills the same kind of
// report without converting, by taking each source through the skip, readability, folder and name
// checks and holding the names it would use. Reasons are put in the user's language when the entry
// is made, while outcome and code names stay fixed for programs to read.
const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case ocConverted: return "converted";
    case ocSkipped: return "skipped";
    case ocFailed: return "failed";
    default: return "not started";
  }
}

// JsonLine writes these words as they stand, so renaming one changes what programs reading the
// report see.
const char* ReportCodeName(TReportCode code) {
  switch (code) {
    case rcConverted: return "converted";
    case rcSkippedExists: return "skipped-exists";
    case rcFailedLoad: return "failed-load";
    case rcFailedSave: return "failed-save";
    case rcFailedSize: return "failed-size";
    case rcFailedMemory: return "failed-memory";
    case rcUnreadableFolder: return "unreadable-folder";
    case rcConvertedWithWarnings: return "converted-with-warnings";
    case rcOverSize: return "over-size";
    case rcConvertedPartly: return "converted-partly";
    default: return "not-started";
  }
}

namespace {

// A fixed text and the detail a reader, writer or the system gave, both in the user's language.
std::string WithReason(const char* text, const std::string& reason) {
  const std::string shown = UserText(text);
  return reason.empty() ? shown : shown + ": " + TranslatedReason(reason, TextLanguage());
}


// "3 pages, each a file of its own: a-2.png, a-3.png" (the first is the entry's output).
std::string PageFilesReason(const std::vector<std::string>& names) {
  std::string text = UserText(kPageFilesText, {std::to_string(names.size())});
  // Starts at 1 because the first name is already the entry's output. Only file names are listed,
  // without their folders.
  for (size_t i = 1; i < names.size(); ++i) text += (i == 1 ? ": " : ", ") + ExtractFileName(names[i]);
  return text;
}

// "3 sizes, each a file of its own: a-800.jpg, a-1200.jpg" (the first is the entry's output),
// then the sizes shrink only dropped.
std::string SizeFilesReason(const std::vector<std::string>& names, const std::vector<int32_t>& dropped) {
  std::string text;
  if (names.size() > 1) {
    text = UserText(kSizeFilesText, {std::to_string(names.size())});
    for (size_t i = 1; i < names.size(); ++i) text += (i == 1 ? ": " : ", ") + ExtractFileName(names[i]);
  }
  // Dropped sizes are told even when a single file was written; the text then begins with them and
  // needs no "; " before it.
  if (!dropped.empty()) {
    std::string list;
    for (const int32_t size : dropped) list += (list.empty() ? "" : ", ") + std::to_string(size);
    text += (text.empty() ? "" : "; ") + UserText(kSizesDroppedText, {list});
  }
  return text;
}

}  // namespace

std::string OverSizeReason(const TZuPicConverterThread& worker) {
  // A source with frames counts as an animation only when more than its first frame was to be
  // written.
  const bool animation = worker.FramesInSource > 0 && !worker.FirstFrameOnly;
  return UserText(animation ? kAnimationOverSizeText : kOverSizeText,
                  {std::to_string(worker.WrittenBytes), std::to_string(worker.Extras.MaxSize)});
}

std::string EstimateLine(const TReportEntry& planned, const TZuPicConverterThread& worker) {
  // The size is that of the encoded bytes the worker holds in memory, so the worker must have
  // saved there before this is called. The bracket opened here is closed on return, after the
  // optional quality and over-size notes.
  std::string line = ReportLine(planned) + " (" +
                     UserText(kEstimateText, {std::to_string(worker.MemoryBytes.size()), std::to_string(worker.OutputWidth),
                                              std::to_string(worker.OutputHeight)});
  // A negative ChosenQuality means that there is no quality to tell.
  if (worker.ChosenQuality >= 0) line += ", " + UserText(kChosenQualityText, {std::to_string(worker.ChosenQuality)});
  if (worker.OverSize) line += "; " + OverSizeReason(worker);
  return line + ")";
}

// Reads the worker's final fields, so it belongs after the worker has finished. For a saved file
// the notes add up in one reason, while the code keeps a single finding: over-size outranks
// converted-partly, which outranks converted-with-warnings.
TReportEntry EntryOf(const TZuPicConverterThread& worker) {
  TReportEntry entry;
  entry.Source = worker.FileName;
  entry.Milliseconds = worker.Milliseconds;
  switch (worker.Result()) {
    case crSaved:
      entry.Outcome = ocConverted;
      entry.Code = worker.Warning.empty() ? rcConverted : rcConvertedWithWarnings;
      entry.Output = worker.WrittenFileName;
      // converted, but with these warnings (catalogue texts, shown in the user's language)
      entry.Reason = TranslatedSentences(worker.Warning, TextLanguage());
      if (worker.OverSize) {
        entry.Code = rcOverSize;
        // The size text goes in front of any warnings already in the reason, so that the reason
        // opens with what the code names.
        entry.Reason = OverSizeReason(worker) + (entry.Reason.empty() ? "" : " " + entry.Reason);
      }
      if (worker.PageFiles.size() > 1) {
        const std::string note = PageFilesReason(worker.PageFiles);
        entry.Reason = entry.Reason.empty() ? note : entry.Reason + "; " + note;
      }
      // Checked apart from the number of files, as sizes can be dropped when only one output
      // remains.
      if (worker.SizeFiles.size() > 1 || !worker.Plan.DroppedSizes.empty()) {
        const std::string note = SizeFilesReason(worker.SizeFiles, worker.Plan.DroppedSizes);
        entry.Reason = entry.Reason.empty() ? note : entry.Reason + "; " + note;
      }
      if (worker.Plan.LeftOut()) {
        // A part of the source not in the output is said, though nothing went wrong; an
        // over-size file stays over-size, its reason naming the parts too.
        const std::string note = worker.Plan.LeftOutText();
        entry.Reason = entry.Reason.empty() ? note : entry.Reason + "; " + note;
        if (entry.Code != rcOverSize) entry.Code = rcConvertedPartly;
      }
      break;
    case crSkipped:
      entry.Outcome = ocSkipped;
      entry.Code = rcSkippedExists;
      entry.Output = worker.OutputFileName;
      entry.Reason = UserText(kOutputExistsText);
      break;
    case crLoadFailed:
      // Ignored errors skip the file; the report still says which and why.
      entry.Outcome = worker.ErrorIgnored ? ocSkipped : ocFailed;
      // The code stays failed-load even when the outcome is skipped, which tells an ignored error
      // from a source skipped because its output exists.
      entry.Code = rcFailedLoad;
      entry.Reason = WithReason(kLoadFailedText, worker.FailureReason);
      break;
    case crNoSize:
      entry.Outcome = ocFailed;
      entry.Code = rcFailedSize;
      entry.Reason = UserText(kNoSizesText);
      break;
    case crSaveFailed:
      entry.Outcome = ocFailed;
      entry.Code = rcFailedSave;
      entry.Output = worker.OutputFileName;
      // A folder that cannot be made is no fault of the picture or its quality: its own text.
      entry.Reason = worker.FolderFailed ? worker.FailureReason
                                         : WithReason(SaveFailedTextFor(worker.FormatIndex), worker.FailureReason);
      break;
    case crFailed:
      entry.Outcome = ocFailed;
      entry.Code = rcFailedMemory;
      entry.Reason = UserText(kOutOfMemoryText);
      break;
    // A worker without a result leaves the entry's defaults, with only the source and the time
    // filled in.
    case crPending:
      break;
  }
  return entry;
}

// Discards earlier entries and makes one per source, so that an entry's index equals the source's
// index in the list. Record relies on this when it uses FileIndex.
void TRunReport::Begin(const std::vector<std::string>& sources) {
  entries_.assign(sources.size(), TReportEntry{});
  for (size_t i = 0; i < sources.size(); ++i) entries_[i].Source = sources[i];
}

// Appends at the end, so the indexes already handed out stay valid.
void TRunReport::Add(const std::string& source) {
  entries_.emplace_back();
  entries_.back().Source = source;
}

void TRunReport::Record(const TZuPicConverterThread& worker) {
  // A negative index belongs to no entry. It must be turned away before the cast, which would make
  // it a huge size_t.
  if (worker.FileIndex < 0) return;
  Set(static_cast<size_t>(worker.FileIndex), EntryOf(worker));
}

void TRunReport::Set(size_t index, TReportEntry entry) {
  // An index past the end is ignored and does not grow the report.
  if (index < entries_.size()) entries_[index] = std::move(entry);
}

int TRunReport::Count(TOutcome outcome) const {
  int count = 0;
  for (const TReportEntry& entry : entries_) count += entry.Outcome == outcome ? 1 : 0;
  return count;
}

// Counts by code, not outcome. EntryOf and PlanRun give such entries the outcome ocConverted, so
// they are already within Count(ocConverted) and must not be added to it.
int TRunReport::CountPartly() const {
  int count = 0;
  for (const TReportEntry& entry : entries_) count += entry.Code == rcConvertedPartly ? 1 : 0;
  return count;
}

// A converted entry reads "a.png -> b.jpg", with any reason in brackets. A skipped or failed one
// reads "a.png: ", the word for it, then the reason and any output in brackets. inWork matters
// only for an entry without an outcome.
std::string ReportLine(const TReportEntry& entry, bool inWork) {
  switch (entry.Outcome) {
    case ocConverted:
      return entry.Source + " -> " + entry.Output + (entry.Reason.empty() ? "" : " (" + entry.Reason + ")");
    case ocSkipped:
    case ocFailed:
      return entry.Source + ": " + UserText(entry.Outcome == ocSkipped ? kSkippedWord : kFailedWord) + " (" + entry.Reason +
             (entry.Output.empty() ? "" : ", " + entry.Output) + ")";
    default: return entry.Source + ": " + UserText(inWork ? kInWorkWord : kNotStartedWord);
  }
}

std::string TRunReport::Text(int started) const {
  std::string text;
  // The first started entries without an outcome are shown as in work, the later ones as not
  // started; this takes the files to be started in list order.
  for (size_t i = 0; i < entries_.size(); ++i) text += ReportLine(entries_[i], static_cast<int>(i) < started) + "\n";
  return text;
}

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when the byte there does not start one
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (b >= 0xC2 && b <= 0xDF) length = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // After 0xE0, a second byte below 0xA0 would be an overlong form; after 0xED, one above 0x9F
    // would be a surrogate. So ED A0 80 is refused, while E2 82 AC (the euro sign) passes with
    // length 3.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    // In the same way 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 at most 0x8F to
    // stay within U+10FFFF.
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the bytes that follow are read: a sequence cut short by the end of the text
  // is invalid.
  if (i + length > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (byte < 0x80) {
      out += c;
    } else if (const size_t length = Utf8SequenceAt(text, i); length > 0) {
      out.append(text, i, length);
      // The loop's own step adds the last one, so i moves past the whole sequence.
      i += length - 1;
    } else {
      out += "\\udc";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out + "\"";
}

// Every key is written even when its value is empty, and milliseconds is a bare number. JsonString
// escapes newlines, so an entry stays on one line, as JsonLines needs.
std::string JsonLine(const TReportEntry& entry) {
  return "{\"source\":" + JsonString(entry.Source) + ",\"output\":" + JsonString(entry.Output) +
         ",\"outcome\":" + JsonString(OutcomeName(entry.Outcome)) + ",\"code\":" +
         JsonString(ReportCodeName(entry.Code)) + ",\"reason\":" + JsonString(entry.Reason) +
         ",\"milliseconds\":" + std::to_string(entry.Milliseconds) + "}";
}

std::string TRunReport::JsonLines() const {
  std::string text;
  for (const TReportEntry& entry : entries_) text += JsonLine(entry) + "\n";
  return text;
}

// The checks run in a fixed order and the first that applies decides the entry, so an output found
// by the skip check is reported before the source or folder is looked at. Names are held only
// while planning: the claims live in a local list that ends with the call.
TRunReport PlanRun(const std::vector<std::string>& sources, const TConversionChoices& choices) {
  TRunReport plan;
  plan.Begin(sources);
  // Resolved once from the whole list, since a missing tree base depends on all the sources
  // together.
  const TExtras extras = ResolveOutputPlace(choices.Extras, sources);
  // Both caches are dropped before the loop, so that the plan judges the folders as they are now
  // and not as an earlier run found them.
  ForgetJournals();
  ForgetOutputListings();
  // The names earlier files take stay claimed to the end, so later files see them as a real
  // run sees the files written before them.
  std::vector<std::unique_ptr<TNameClaim>> claims;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    TReportEntry entry;
    entry.Source = source;
    TNameFacts facts;
    // Positions count from 1, while i counts from 0.
    facts.Position = static_cast<int32_t>(i) + 1;
    // The capture time is looked up only when a name pattern is set, as the facts serve the
    // pattern alone.
    if (!extras.NamePattern.empty()) facts = WithCaptureTime(facts, extras.NamePattern, source);
    const std::string target = OutputPathFor(source, choices.FormatIndex, extras, facts);
    std::string existing;
    if (extras.SkipExisting && ConvertedEarlier(source, target, choices.Prefix, existing)) {
      entry.Outcome = ocSkipped;
      entry.Code = rcSkippedExists;
      entry.Output = existing;
      entry.Reason = UserText(kOutputExistsText);
    } else if (!FileExists(source) || !IsReadablePictureName(source)) {
      entry.Outcome = ocFailed;
      entry.Code = rcFailedLoad;
      // A missing file is called missing, as the run calls it, not a format it cannot read.
      entry.Reason = FileExists(source) ? UserText(kLoadFailedText) : SystemErrorText(ENOENT);
    } else if (const int problem = OutputFolderProblem(ExtractFilePath(target)); problem != 0) {
      entry.Outcome = ocFailed;
      entry.Code = rcFailedSave;
      entry.Output = target;
      entry.Reason = UserText(kFolderFailedText, {ExtractFilePath(target), SystemErrorText(problem)});
    } else {
      // The parts the run would leave out and the outputs it would write, from the plan the
      // worker makes of the same file.
      const TConversionPlan conversion = PlanConversion(SurveyWithoutDecoding(source), choices.OperationIndex,
                                                        choices.FormatIndex, extras, target);
      // Held by pointer so that a successful claim can move into claims and outlive this pass of
      // the loop.
      auto claim = std::make_unique<TNameClaim>();
      const std::string name = MakeUniqueName(conversion.Outputs.front().Path, choices.Prefix, *claim);
      entry.Output = claim->Held() ? claim->Name() : name;
      // The length is measured on the claimed name, which the prefix may have made longer than the
      // planned one. It counts bytes, not characters: a Cyrillic letter takes two in UTF-8, so 128
      // of them are already too many.
      if (claim->Held() && ExtractFileName(claim->Name()).size() <= kMaxFileNameBytes) {
        entry.Outcome = ocConverted;
        entry.Code = rcConverted;
        // claim is empty after this move, so the output name had to be taken from it above.
        claims.push_back(std::move(claim));
        // Each page's file is claimed as the run claims it, so later files see its name taken.
        std::vector<std::string> pageNames = {entry.Output};
        for (size_t page = 1; page < conversion.Outputs.size(); ++page) {
          auto pageClaim = std::make_unique<TNameClaim>();
          pageNames.push_back(MakeUniqueName(conversion.Outputs[page].Path, choices.Prefix, *pageClaim));
          if (pageClaim->Held()) claims.push_back(std::move(pageClaim));
        }
        if (pageNames.size() > 1)
          entry.Reason = conversion.Outputs.front().LongEdge > 0 ? SizeFilesReason(pageNames, conversion.DroppedSizes)
                                                                 : PageFilesReason(pageNames);
        if (conversion.LeftOut()) {
          entry.Code = rcConvertedPartly;
          entry.Reason = conversion.LeftOutText();
        }
      } else {
        entry.Outcome = ocFailed;
        entry.Code = rcFailedSave;
        entry.Output = name;
        // Two failures end here: a claim that is held has a name too long for the system, and one
        // that is not held lost its name to another writer.
        entry.Reason = WithReason(kSaveFailedText, claim->Held() ? SystemErrorText(ENAMETOOLONG) : UserText(kNameBusyText));
      }
    }
    plan.Set(i, std::move(entry));
  }
  return plan;
}

// Projects the average time per finished file onto the rest, in the unit of elapsed: 6000 for 3 of
// 12 files gives 6000 * 9 / 3 = 18000. Returns -1 while fewer than minimumDone files, or none, are
// done, and 0 once nothing is left and minimumDone is reached.
int64_t EstimatedTimeLeft(uint32_t elapsed, int done, int total, int minimumDone) {
  if (done < minimumDone || done <= 0 || total <= done) return total <= done && done >= minimumDone ? 0 : -1;
  // Widened before multiplying, as elapsed times the files left can pass 32 bits. The test above
  // has ruled out a zero divisor.
  return static_cast<int64_t>(elapsed) * (total - done) / done;
}

}  // namespace kavlo
