// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/run_report.h"

#include <cerrno>
#include <memory>

#include "convert/output_names.h"
#include "convert/output_place.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case ocConverted: return "converted";
    case ocSkipped: return "skipped";
    case ocFailed: return "failed";
    default: return "not started";
  }
}

namespace {

std::string WithReason(const char* text, const std::string& reason) {
  return reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
}

}  // namespace

TReportEntry EntryOf(const TZuPicConverterThread& worker) {
  TReportEntry entry;
  entry.Source = worker.FileName;
  entry.Milliseconds = worker.Milliseconds;
  switch (worker.Result()) {
    case crSaved:
      entry.Outcome = ocConverted;
      entry.Output = worker.WrittenFileName;
      entry.Reason = worker.Warning;  // converted, but with this warning
      break;
    case crSkipped:
      entry.Outcome = ocSkipped;
      entry.Output = worker.OutputFileName;
      entry.Reason = kOutputExistsText;
      break;
    case crLoadFailed:
      // Ignored errors skip the file; the report still says which and why.
      entry.Outcome = worker.ErrorIgnored ? ocSkipped : ocFailed;
      entry.Reason = WithReason(kLoadFailedText, worker.FailureReason);
      break;
    case crNoSize:
      entry.Outcome = ocFailed;
      entry.Reason = kNoSizesText;
      break;
    case crSaveFailed:
      entry.Outcome = ocFailed;
      entry.Output = worker.OutputFileName;
      entry.Reason = WithReason(kSaveFailedText, worker.FailureReason);
      break;
    case crFailed:
      entry.Outcome = ocFailed;
      entry.Reason = kOutOfMemoryText;
      break;
    case crPending:
      break;
  }
  return entry;
}

void TRunReport::Begin(const std::vector<std::string>& sources) {
  entries_.assign(sources.size(), TReportEntry{});
  for (size_t i = 0; i < sources.size(); ++i) entries_[i].Source = sources[i];
}

void TRunReport::Record(const TZuPicConverterThread& worker) {
  if (worker.FileIndex < 0) return;
  Set(static_cast<size_t>(worker.FileIndex), EntryOf(worker));
}

void TRunReport::Set(size_t index, TReportEntry entry) {
  if (index < entries_.size()) entries_[index] = std::move(entry);
}

int TRunReport::Count(TOutcome outcome) const {
  int count = 0;
  for (const TReportEntry& entry : entries_) count += entry.Outcome == outcome ? 1 : 0;
  return count;
}

std::string ReportLine(const TReportEntry& entry) {
  switch (entry.Outcome) {
    case ocConverted:
      return entry.Source + " -> " + entry.Output + (entry.Reason.empty() ? "" : " (" + entry.Reason + ")");
    case ocSkipped:
    case ocFailed:
      return entry.Source + ": " + OutcomeName(entry.Outcome) + " (" + entry.Reason +
             (entry.Output.empty() ? "" : ", " + entry.Output) + ")";
    default: return entry.Source + ": not started";
  }
}

std::string TRunReport::Text() const {
  std::string text;
  for (const TReportEntry& entry : entries_) text += ReportLine(entry) + "\n";
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string TRunReport::JsonLines() const {
  std::string text;
  for (const TReportEntry& entry : entries_) {
    text += "{\"source\":" + JsonString(entry.Source) + ",\"output\":" + JsonString(entry.Output) +
            ",\"outcome\":" + JsonString(OutcomeName(entry.Outcome)) + ",\"reason\":" + JsonString(entry.Reason) +
            ",\"milliseconds\":" + std::to_string(entry.Milliseconds) + "}\n";
  }
  return text;
}

TRunReport PlanRun(const std::vector<std::string>& sources, const TConversionChoices& choices) {
  TRunReport plan;
  plan.Begin(sources);
  const TExtras extras = ResolveOutputPlace(choices.Extras, sources);
  // The names earlier files take stay claimed to the end, so later files see them as a real
  // run sees the files written before them.
  std::vector<std::unique_ptr<TNameClaim>> claims;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    TReportEntry entry;
    entry.Source = source;
    const std::string target = OutputPathFor(source, choices.FormatIndex, extras);
    if (extras.SkipExisting && OutputExisted(target)) {
      entry.Outcome = ocSkipped;
      entry.Output = target;
      entry.Reason = kOutputExistsText;
    } else if (!FileExists(source) || !IsReadablePictureName(source)) {
      entry.Outcome = ocFailed;
      entry.Reason = WithReason(kLoadFailedText, FileExists(source) ? "" : SystemErrorText(ENOENT));
    } else {
      auto claim = std::make_unique<TNameClaim>();
      const std::string name = MakeUniqueName(target, choices.Prefix, *claim);
      if (claim->Held()) {
        entry.Outcome = ocConverted;
        entry.Output = claim->Name();
        claims.push_back(std::move(claim));
      } else {
        entry.Outcome = ocFailed;
        entry.Output = name;
        entry.Reason = kSaveFailedText;
      }
    }
    plan.Set(i, std::move(entry));
  }
  return plan;
}

int64_t EstimatedTimeLeft(uint32_t elapsed, int done, int total, int minimumDone) {
  if (done < minimumDone || done <= 0 || total <= done) return total <= done && done >= minimumDone ? 0 : -1;
  return static_cast<int64_t>(elapsed) * (total - done) / done;
}

}  // namespace kavlo
