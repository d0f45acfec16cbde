// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch: the conversion run and its workers driven from the command line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/pipe_mode.h"
#include "cli/worker_mode.h"
#include "convert/combine_run.h"
#include "convert/conversion_run.h"
#include "convert/name_feed.h"
#include "convert/run_report.h"
#include "convert/status_lines.h"
#include "convert/translations.h"
#include "picture/picture_files.h"
#include "platform/file_io.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/version.h"

namespace kavlo::cli {
namespace {

std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  // The first Ctrl+C asks the run to stop; a second one ends at once, taking with it the
  // temporary files of the outputs being written.
  if (interrupts.fetch_add(1) >= 1) {
    RemoveTemporaryFiles();
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
    _exit(130);
  }
}

// Watching, SIGTERM is the usual way to end: it ends after the files in flight, like Ctrl+C.
std::atomic<bool> gentleTerminate{false};

void OnTerminate(int signal) {
  if (gentleTerminate.load() && signal == SIGTERM && interrupts.load() == 0) {
    interrupts.fetch_add(1);
    return;
  }
  RemoveTemporaryFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// stderr is shared by the main thread (bar, prompts) and workers (reader messages).
std::mutex outputMutex;

// A failure line's text: the fixed text and, when the system or the reader gave one, its reason,
// so a script's log says why. A file that is not there is reported as missing, not as damaged.
std::string FailureText(const std::string& text, int systemError, const std::string& readerReason) {
  if (systemError == 0)
    return readerReason.empty() ? UserText(text)
                                : UserText(text) + " (" + TranslatedReason(readerReason, TextLanguage()) + ")";
  const std::string reason = std::strerror(systemError);
  if (systemError == ENOENT && text == kLoadFailedText) return reason;
  return UserText(text) + " (" + reason + ")";
}

// The --report file: one JSON line per file, written and flushed as the file ends, so a run
// killed at any moment leaves the lines of every file it finished.
class TReportFile {
 public:
  // False (and a line on stderr) when the file cannot be made.
  bool Open(const std::string& fileName) {
    fileName_ = fileName;
    if (fileName.empty()) return true;
    file_ = std::fopen(fileName.c_str(), "wb");
    if (file_ == nullptr) Fail();
    return file_ != nullptr;
  }
  ~TReportFile() { Close(); }
  void Write(const TReportEntry& entry) {
    if (file_ == nullptr) return;
    const std::string line = JsonLine(entry) + "\n";
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) Fail();
  }
  // False when any line could not be written.
  bool Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) ok_ = false, Report();
    file_ = nullptr;
    return ok_;
  }

 private:
  void Fail() {
    if (!ok_) return;
    ok_ = false;
    Report();
  }
  void Report() { std::fprintf(stderr, "kavlo-batch: cannot write the report %s\n", fileName_.c_str()); }
  std::string fileName_;
  FILE* file_ = nullptr;
  bool ok_ = true;
};

// The entry of a folder -r could not read.
TReportEntry UnreadableFolderEntry(const TFolderFailure& failure) {
  TReportEntry entry;
  entry.Source = failure.Folder;
  entry.Outcome = ocFailed;
  entry.Code = rcUnreadableFolder;
  entry.Reason = UserText(kFolderUnreadableText) + ": " + std::strerror(failure.Error);
  return entry;
}

// The run's window: a fixed list and fixed choices, prompts answered from the options, a
// progress line on a terminal.
class TBatchView : public IRunView {
 public:
  TBatchView(const TBatchOptions& options, TConversionRun*& run, TReportFile& report)
      : options_(options),
        run_(run),
        report_(report),
        showBar_(!options.Quiet && isatty(STDERR_FILENO) && options.WatchFolder.empty()),
        files_(options.Files) {}

  int FileCount() override { return static_cast<int>(files_.size()); }
  std::string FileAt(int index) override { return files_[static_cast<size_t>(index)]; }
  // Entries that arrived while the run goes.
  void AppendFiles(const std::vector<std::string>& files) { files_.insert(files_.end(), files.begin(), files.end()); }
  TConversionChoices ReadChoices() override { return options_.Choices; }
  void SetRunControls(bool running) override { (void)running; }
  void SetProgress(int position) override { (void)position; }
  void SetPanelText(int panel, const std::string& text) override { (void)panel, (void)text; }
  void WriteFileNameToStatus(const std::string& path) override { (void)path; }
  void Beep() override {}

  TMsgDlgBtn MessageBox(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons) override {
    (void)kind;
    Print("kavlo-batch: " + UserText(text));
    if (HasButton(buttons, mbYes)) return mbYes;  // "Прервать?" is only asked after a stop request
    return HasButton(buttons, mbCancel) ? mbCancel : mbOK;
  }

  TMsgDlgBtn WorkerPrompt(const std::string& fileName, TMsgDlgType kind, const std::string& text,
                          TMsgDlgButtons buttons, int systemError, const std::string& reason) override {
    (void)kind;
    Print("kavlo-batch: " + fileName + ": " + FailureText(text, systemError, reason));
    if (options_.AbortOnError) {
      if (HasButton(buttons, mbAbort)) return mbAbort;
      run_->StopRun();  // no Abort offered (no usable size): stop all the same
    }
    return HasButton(buttons, mbIgnore) ? mbIgnore : mbCancel;
  }

  void WorkerCompleted(const TZuPicConverterThread& worker) override {
    report_.Write(EntryOf(worker));
    // Watching, each file is told as it ends: the run has no end to sum it up at.
    if (!options_.WatchFolder.empty() && !options_.Quiet) {
      std::lock_guard<std::mutex> lock(outputMutex);
      std::fprintf(stdout, "%s\n", ReportLine(EntryOf(worker)).c_str());
      std::fflush(stdout);
    }
    if (worker.Result() == crSkipped) {
      ++skipped_;
      if (options_.Verbose && !options_.Quiet && options_.WatchFolder.empty()) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::fprintf(stdout, "%s\n", ReportLine(EntryOf(worker)).c_str());
        std::fflush(stdout);
      }
    } else if (worker.Result() == crSaved) {
      ++converted_;
      if (worker.OverSize) {
        ++overSize_;
        Print("kavlo-batch: " + worker.WrittenFileName + ": " + OverSizeReason(worker));
      }
      if (!worker.Warning.empty()) Print("kavlo-batch: " + worker.FileName + ": " + TranslatedSentences(worker.Warning, TextLanguage()));
      if (options_.Verbose && !options_.Quiet && options_.WatchFolder.empty()) {
        std::lock_guard<std::mutex> lock(outputMutex);
        const std::string note = worker.Plan.LeftOut() ? " (" + worker.Plan.LeftOutText() + ")" : std::string();
        std::fprintf(stdout, "%s -> %s%s\n", worker.FileName.c_str(), worker.WrittenFileName.c_str(), note.c_str());
        std::fflush(stdout);
      }
    } else {
      ++failed_;
      // A file skipped silently still stops the run when asked to stop at the first failure.
      if (options_.AbortOnError && worker.Result() == crLoadFailed && options_.IgnoreErrors) run_->StopRun();
    }
    ++done_;
    DrawBar(false);
  }

  // Redraws the progress line (at most a few times a second unless forced).
  void DrawBar(bool force) {
    if (!showBar_) return;
    const uint32_t now = GetTickCount();
    if (!force && now - lastDraw_ < 200) return;
    lastDraw_ = now;
    const int total = FileCount();
    const int width = 30;
    const int filled = total > 0 ? static_cast<int>(int64_t{done_} * width / total) : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    char line[256];
    const uint32_t elapsed = now - run_->RunStartTick;
    const int64_t left = EstimatedTimeLeft(elapsed, done_, total);
    const std::string leftText =
        left >= 0 ? "  ~" + ElapsedTimeText(static_cast<uint32_t>(left < UINT32_MAX ? left : UINT32_MAX)) + " left" : "";
    std::snprintf(line, sizeof line, "\r[%s] %d/%d  %s%s  %s\033[K", bar.c_str(), done_, total,
                  ElapsedTimeText(elapsed).c_str(), leftText.c_str(), MemoryFigure(AllocatedBytes()).c_str());
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs(line, stderr);
    barShown_ = true;
  }

  void EndBar() {
    if (!barShown_) return;
    DrawBar(true);
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs("\n", stderr);
    barShown_ = false;
  }

  // One line on stderr, above the progress line.
  void Print(const std::string& text) {
    if (options_.Quiet) return;
    {
      std::lock_guard<std::mutex> lock(outputMutex);
      std::fprintf(stderr, "%s%s\n", barShown_ ? "\r\033[K" : "", text.c_str());
    }
    if (barShown_) DrawBar(true);
  }

  int Converted() const { return converted_; }
  int Skipped() const { return skipped_; }
  int Failed() const { return failed_; }
  int Done() const { return done_; }
  int Failures() const { return failed_ + (options_.StrictSize ? overSize_ : 0); }
  int OverSize() const { return overSize_; }

 private:
  const TBatchOptions& options_;
  TConversionRun*& run_;
  TReportFile& report_;
  const bool showBar_;
  bool barShown_ = false;
  uint32_t lastDraw_ = 0;
  int converted_ = 0;
  int overSize_ = 0;  // written, but over --max-size
  int skipped_ = 0;
  int failed_ = 0;
  int done_ = 0;
  std::vector<std::string> files_;
};

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TBatchOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "kavlo-batch: %s\nTry 'kavlo-batch --help'.\n", error.c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::fputs(VersionText("kavlo-batch").c_str(), stdout);
    return 0;
  }

  for (const std::string& warning : options.Warnings)
    if (!options.Quiet) std::fprintf(stderr, "kavlo-batch: %s\n", warning.c_str());
  // A target whose files take no size (GIF, PNG, bitmap, Targa, TIFF) never keeps --max-size:
  // said before anything is written; with --strict-size, which asks for it kept, a usage error.
  if (const TFormatEntry* target = FormatEntry(options.Choices.FormatIndex);
      options.Choices.Extras.MaxSize > 0 && target != nullptr && !target->Record->InMemory) {
    std::string name = target->Name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = "--max-size: " + name + " files take no target size; the size is ignored";
    if (options.StrictSize) {
      std::fprintf(stderr, "kavlo-batch: %s (--strict-size)\nTry 'kavlo-batch --help'.\n", text.c_str());
      return 2;
    }
    if (!options.Quiet) std::fprintf(stderr, "kavlo-batch: %s\n", text.c_str());
  }

  SetMainThread();
  QualitySwitches().JpegQuality = options.JpegQuality;
  QualitySwitches().Quality = options.Quality;
  SaveSettings().Transliterate = options.Transliterate;
  SaveSettings().SpaceRule = options.SpaceRule;
  IgnoreErrorsSwitch() = options.IgnoreErrors;
  // No window to keep responsive here: workers take the priority the command was started with
  // (nice applies as usual) instead of being starved by any other load on the machine.
  SetWorkerThreadPriority(tpNormal);
  if (options.Worker) return RunWorker(options, args);
  if (options.FromStdin || options.ToStdout) return RunPipe(options);

  // Choices a profile brings silently change every output: say which before anything is written.
  if (options.ProfileExtras && !options.Quiet) {
    const std::string line = ExtrasInForceText(options.Choices.Extras, UserLanguage());
    if (!line.empty()) std::fprintf(stderr, "kavlo-batch: %s\n", line.c_str());
  }

  TReportFile report;
  if (!report.Open(options.ReportFile)) return 2;
  // Folders -r could not read fail like files: named, reported, and the run ends with 1.
  for (const TFolderFailure& failure : options.UnreadableFolders) {
    const TReportEntry entry = UnreadableFolderEntry(failure);
    report.Write(entry);
    if (!options.Quiet && !options.DryRun) std::fprintf(stderr, "kavlo-batch: %s: %s\n", entry.Source.c_str(), entry.Reason.c_str());
    if (options.DryRun) std::printf("%s\n", ReportLine(entry).c_str());
  }
  const bool foldersRead = options.UnreadableFolders.empty();

  if (options.DryRun) {
    // What a run would write, file for file; nothing is read or written.
    const TRunReport plan = PlanRun(options.Files, options.Choices);
    if (options.Estimate) {
      // Each file a run would convert is converted into memory on -j workers; the lines come
      // out in the list's order.
      TQuietHost host(options.Choices);
      const std::vector<TReportEntry>& entries = plan.Entries();
      std::vector<std::string> lines(entries.size());
      ForEachOnWorkers(
          int(entries.size()), options.Workers,
          [&](int i) {
            const TReportEntry& entry = entries[size_t(i)];
            if (entry.Outcome != ocConverted) {
              lines[size_t(i)] = ReportLine(entry);
              return;
            }
            TZuPicConverterThread worker(true, host);
            worker.FreeOnTerminate = false;
            worker.FileName = entry.Source;
            worker.FileIndex = i;
            worker.ConvertInMemory();
            if (worker.Result() == crSaved) {
              lines[size_t(i)] = EstimateLine(entry, worker);
            } else {
              TReportEntry failed = EntryOf(worker);
              failed.Output = entry.Output;
              lines[size_t(i)] = ReportLine(failed);
            }
          },
          [&](int i) { std::printf("%s\n", lines[size_t(i)].c_str()); });
    } else {
      std::fputs(plan.Text().c_str(), stdout);
    }
    for (const TReportEntry& entry : plan.Entries()) report.Write(entry);
    return report.Close() && foldersRead ? 0 : 1;
  }

  if (!options.CombineFile.empty()) {
    // One document of every picture: a line for each source, then the document's.
    const TCombineResult combined = CombineRun(options.Files, options.Choices, options.CombineFile, options.IgnoreErrors,
                                               options.Workers, options.Choices.Extras.Dpi);
    bool allRead = true;
    for (const TReportEntry& entry : combined.Entries) {
      report.Write(entry);
      allRead = allRead && entry.Outcome == ocConverted;
      if (!options.Quiet) std::fprintf(entry.Outcome == ocConverted ? stdout : stderr, "%s\n", ReportLine(entry).c_str());
    }
    return combined.Written && allRead && report.Close() && foldersRead ? 0 : 1;
  }

  TConversionRun* runPtr = nullptr;
  TBatchView view(options, runPtr, report);
  TConversionRun run(view);
  runPtr = &run;
  run.WorkerCount = options.Workers;
  run.ShowsMemory = false;  // the progress line measures it when it draws
  // Messages of the bitmap reader come from worker threads; --ignore-errors silences them too.
  // They run on the worker's thread, which names its file.
  SetShowMessageHook([&view, &options](const std::string& text) {
    if (options.IgnoreErrors) return;
    const std::string& file = MessageFile();
    view.Print("kavlo-batch: " + (file.empty() ? std::string() : file + ": ") + UserText(text));
  });

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction terminate {};
  terminate.sa_handler = OnTerminate;
  sigemptyset(&terminate.sa_mask);
  sigaction(SIGTERM, &terminate, nullptr);
  sigaction(SIGHUP, &terminate, nullptr);

  // Names that come while the run goes: a list read as it is written, or a watched folder.
  const bool watching = !options.WatchFolder.empty();
  std::unique_ptr<TNameFeed> feed;
  int listFd = -1;
  bool folderFailed = false;
  if (!options.StreamFrom.empty()) {
    listFd = options.StreamFrom == "-" ? STDIN_FILENO : open(options.StreamFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (listFd < 0) {
      std::fprintf(stderr, "kavlo-batch: cannot read the file list %s: %s\n", options.StreamFrom.c_str(),
                   std::strerror(errno));
      return 2;
    }
    feed = std::make_unique<TListFeed>(listFd, options.NulSeparated ? '\0' : '\n', listFd != STDIN_FILENO);
  } else if (watching) {
    gentleTerminate.store(true);
    auto folderFeed = std::make_unique<TFolderFeed>(options.WatchFolder, options.Recursive, options.Walk);
    folderFeed->OnFallback = [&options] {
      if (!options.Quiet)
        std::fprintf(stderr, "kavlo-batch: the system's limit of folder watches is reached; %s is scanned every %d seconds instead\n",
                     options.WatchFolder.c_str(), 3);
    };
    folderFeed->OnOverflow = [&options] {
      if (!options.Quiet)
        std::fprintf(stderr, "kavlo-batch: too many changes at once for the system's queue of events; %s is looked at again\n",
                     options.WatchFolder.c_str());
    };
    feed = std::move(folderFeed);
  }
  if (feed) {
    feed->Prepare = [&options](TNameBatch& batch) {
      std::vector<TFolderFailure> failures;
      batch.Names = EntriesFor(options, batch.Names, &failures);
      batch.Failures.insert(batch.Failures.end(), failures.begin(), failures.end());
    };
    feed->OnNames = [&](TNameBatch& batch) {
      for (const TFolderFailure& failure : batch.Failures) {
        const TReportEntry entry = UnreadableFolderEntry(failure);
        report.Write(entry);
        folderFailed = true;
        view.Print("kavlo-batch: " + entry.Source + ": " + entry.Reason);
      }
      if (batch.Names.empty()) return;
      view.AppendFiles(batch.Names);
      run.FilesAdded();
    };
    feed->OnTerminate = [&run, &options, &view](TThread* sender) {
      const auto* list = dynamic_cast<TListFeed*>(sender);
      if (list != nullptr && list->ReadError() != 0)
        view.Print("kavlo-batch: the file list " + options.StreamFrom + " ended: " + std::strerror(list->ReadError()));
      run.CloseList();
    };
    run.ListOpen = true;
  }

  if (!run.Start()) return 2;  // "Resize" without any size
  if (feed) {
    try {
      feed->Start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kavlo-batch: %s\n", e.what());
      run.CloseList();
      feed.reset();
    }
  }
  if (watching && feed) {
    // The folder's pictures are listed once its watch is set: none falls between.
    auto* folderFeed = static_cast<TFolderFeed*>(feed.get());
    while (!folderFeed->Ready() && LiveThreadCount() > 0) CheckSynchronize(50);
    if (!options.NewOnly) {
      TNameBatch batch;
      batch.Names = EntriesFor(options, {options.WatchFolder}, &batch.Failures);
      feed->OnNames(batch);
    }
    if (!options.Quiet)
      std::fprintf(stderr, "kavlo-batch: watching %s; Ctrl+C or SIGTERM ends after the files in flight\n",
                   options.WatchFolder.c_str());
  }
  view.DrawBar(true);
  bool stopped = false;
  while (LiveThreadCount() > 0 || run.RunningWorkers > 0) {
    CheckSynchronizeUntilNoThreads(100);
    if (interrupts.load() > 0 && !stopped) {
      stopped = true;
      if (feed) feed->Stop();
      run.StopRun();  // as Esc answered Yes: no further file starts, running ones finish
    }
    view.DrawBar(false);
  }
  feed.reset();
  while (CheckSynchronize(0)) {
  }
  view.EndBar();
  SetShowMessageHook(nullptr);

  const int total = view.FileCount();
  if (!options.Quiet && (options.Verbose || isatty(STDERR_FILENO)))
    std::fprintf(stderr, "%d of %d converted, %d skipped, %d failed, %d not started\n", view.Converted(), total,
                 view.Skipped(), view.Failed(), total - view.Done());
  for (const TReportEntry& entry : run.Report.Entries())
    if (entry.Outcome == ocNotStarted) report.Write(entry);
  const bool reportWritten = report.Close();
  // Watching, a stop is the usual end: the status says whether every file that ended converted.
  if (watching) return view.Failures() == 0 && reportWritten && !folderFailed ? 0 : 1;
  if (stopped || interrupts.load() > 0) return 130;
  // Files skipped because their output exists were skipped on request.
  // With --strict-size a file over the size asked counts as a failure.
  const bool sizesKept = !options.StrictSize || view.OverSize() == 0;
  return view.Converted() + view.Skipped() == total && reportWritten && foldersRead && !folderFailed && sizesKept ? 0
                                                                                                                : 1;
}

}  // namespace
}  // namespace kavlo::cli

int main(int argc, char** argv) { return kavlo::cli::Main(argc, argv); }
