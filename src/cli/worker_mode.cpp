// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/worker_mode.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <tuple>

#include "cli/job_host.h"
#include "cli/json_jobs.h"
#include "convert/done_journal.h"
#include "convert/name_feed.h"
#include "convert/output_names.h"
#include "convert/output_place.h"
#include "convert/run_report.h"
#include "convert/translations.h"
#include "picture/picture_files.h"
#include "platform/file_io.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace kavlo::cli {

namespace {

// Keeps one process converting jobs that arrive as lines on standard input. Take parses a line and
// queues it or answers with an error, StartReady moves queued jobs to converter threads, and
// Finish reports a result and calls StartReady again. The queue, lists and counters have no lock,
// because the feed's and converters' callbacks are delivered through CheckSynchronize in Run's
// loop. Stopping passes through this counter: the handler raises it and the loop acts on it.
std::atomic<int> stopRequests{0};

// Repeated SIGTERMs only raise the count, while SIGTERM followed by Ctrl+C ends at once. The
// status 130 is the shell's 128 plus SIGINT's 2.
void OnStopSignal(int signal) {
  // The first SIGTERM or Ctrl+C ends the worker after the jobs in flight; a second Ctrl+C ends
  // it at once, taking the temporary files of the outputs being written with it.
  if (stopRequests.fetch_add(1) >= 1 && signal == SIGINT) {
    RemoveTemporaryFiles();
    _exit(130);
  }
}

// What workers read outside their snapshot: jobs that differ in it cannot run together.
using TProcessChoices = std::tuple<int32_t, int32_t, bool, int32_t, bool>;
// Must list the same choices as ApplyProcessChoices: one applied there but absent here would let
// jobs that differ in it run side by side.
TProcessChoices ProcessChoicesOf(const TBatchOptions& options) {
  return {options.JpegQuality, options.Quality, options.Transliterate, options.SpaceRule, options.IgnoreErrors};
}
// Running threads read these settings, so this is called only when none is in flight or the values
// equal those already applied.
void ApplyProcessChoices(const TBatchOptions& options) {
  QualitySwitches().JpegQuality = options.JpegQuality;
  QualitySwitches().Quality = options.Quality;
  SaveSettings().Transliterate = options.Transliterate;
  SaveSettings().SpaceRule = options.SpaceRule;
  IgnoreErrorsSwitch() = options.IgnoreErrors;
}

// Worker is declared after Host so that it is destroyed first, as it holds a reference to the
// host. The thread's callback keeps a plain pointer to this object, which therefore changes lists
// only by its unique_ptr.
struct TWorkerJob {
  TJob Job;
  TBatchOptions Options;
  std::unique_ptr<TJobHost> Host;
  std::unique_ptr<TZuPicConverterThread> Worker;
  std::unique_ptr<TPrivateFolder> Folder;  // with "output": the conversion's own folder
  std::unique_ptr<TNameClaim> Claim;       // with "output": the name the copy gets
  std::string FinalOutput;
};

class TWorker {
 public:
  TWorker(const TBatchOptions& options, std::vector<std::string> defaults)
      : options_(options), defaults_(std::move(defaults)) {}

  int Run();

 private:
  void Take(const std::string& line);
  void StartReady();
  void Start(std::unique_ptr<TWorkerJob> job);
  void Finish(TWorkerJob& job);
  void Reap(bool all);
  void Write(const std::string& idJson, const std::string& entryJson);
  void WriteEntry(const TWorkerJob& job, const TReportEntry& entry) { Write(job.Job.IdJson, JsonLine(entry)); }
  void WriteError(const TJob& job, const std::string& source, const std::string& reason);
  void Tell(const std::string& line);

  const TBatchOptions& options_;
  const std::vector<std::string> defaults_;
  std::deque<std::unique_ptr<TWorkerJob>> pending_;
  std::list<std::unique_ptr<TWorkerJob>> running_;
  // A job cannot be destroyed in Finish, which runs as a callback of its own thread object; it is
  // parked here until Reap.
  std::list<std::unique_ptr<TWorkerJob>> ended_;  // waiting for their threads to end
  int32_t inFlight_ = 0;
  // Means something only while inFlight_ is above 0; with nothing running it is overwritten
  // without being compared.
  TProcessChoices current_{};
  bool stopping_ = false;
  bool writeFailed_ = false;
};

void TWorker::Tell(const std::string& line) {
  if (options_.Quiet) return;
  std::fprintf(stderr, "kavlo-batch: %s\n", line.c_str());
}

// idJson goes in as it stands and must already be valid JSON. substr(1) drops the entry's opening
// brace, so {"source":"a.png"} with id 7 becomes {"id":7,"version":…,"source":"a.png"}.
void TWorker::Write(const std::string& idJson, const std::string& entryJson) {
  // {"id":…,"version":1, then the report's own fields.
  const std::string line = "{\"id\":" + idJson + ",\"version\":" + std::to_string(kWorkerProtocolVersion) + "," +
                           entryJson.substr(1) + "\n";
  // Flushed line by line, so a program waiting on the pipe sees each result at once. A failure is
  // told once and remembered for the exit status, while the jobs go on.
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    if (!writeFailed_) std::fprintf(stderr, "kavlo-batch: cannot write the report lines on standard output\n");
    writeFailed_ = true;
  }
}

void TWorker::WriteError(const TJob& job, const std::string& source, const std::string& reason) {
  Write(job.IdJson, "{\"source\":" + (source.empty() ? std::string("null") : JsonString(source)) +
                        ",\"output\":\"\",\"outcome\":\"failed\",\"code\":\"bad-job\",\"reason\":" +
                        JsonString(reason) + ",\"milliseconds\":0}");
}

void TWorker::Take(const std::string& line) {
  auto job = std::make_unique<TWorkerJob>();
  job->Job = ParseJobLine(line);
  if (!job->Job.Error.empty()) return WriteError(job->Job, job->Job.Source, job->Job.Error);
  // The worker's own options first, the job's over them, then the job's one file.
  std::vector<std::string> args = defaults_;
  args.insert(args.end(), job->Job.Args.begin(), job->Job.Args.end());
  if (!job->Job.OutputDir.empty()) args.push_back("--output-dir=" + job->Job.OutputDir);
  // Ends the options, so a source whose name begins with a dash is still read as a file.
  args.push_back("--");
  args.push_back(job->Job.Source);
  std::string error;
  // Has to be set before ParseOptions, which reads the profile.
  job->Options.ProfileByName = false;
  if (!ParseOptions(args, job->Options, error)) return WriteError(job->Job, job->Job.Source, error);
  if (job->Options.Files.size() != 1) return WriteError(job->Job, job->Job.Source, "a job converts one file");
  // Lines already read when the stop came still get their answer, though they are never queued.
  if (stopping_) {
    TReportEntry entry;  // not started
    entry.Source = job->Job.Source;
    return WriteEntry(*job, entry);
  }
  pending_.push_back(std::move(job));
}

void TWorker::StartReady() {
  while (!stopping_ && !pending_.empty() && inFlight_ < std::max(1, options_.Workers)) {
    const TProcessChoices wanted = ProcessChoicesOf(pending_.front()->Options);
    // Strictly first come, first served. With quality 90 running and 80 then 90 queued, the 80
    // waits for the running job and the second 90 waits behind it; otherwise a stream of 90s could
    // hold the 80 back for good.
    if (inFlight_ > 0 && wanted != current_) return;  // the jobs of other choices end first
    current_ = wanted;
    ApplyProcessChoices(pending_.front()->Options);
    std::unique_ptr<TWorkerJob> job = std::move(pending_.front());
    pending_.pop_front();
    // Start may answer a job without starting it; inFlight_ is then unchanged and the loop goes on
    // to the next one.
    Start(std::move(job));
  }
}

void TWorker::Start(std::unique_ptr<TWorkerJob> job) {
  const TBatchOptions& options = job->Options;
  // A copy, because the prefix is changed below while Finish still needs the job's own one to
  // decide whether the copy may replace a file.
  TConversionChoices choices = options.Choices;
  const std::string& source = options.Files.front();
  // Each job is a run of its own: what other jobs wrote counts as done before it, and the
  // folders' records are read afresh (other workers may write into the same folder).
  ForgetWrittenNames();
  ForgetJournals();
  ForgetOutputListings();
  if (!job->Job.Output.empty()) {
    // The job's own name: converted in a folder of its own, then copied to that name by the
    // rules of every output name (the prefix; an empty prefix replaces).
    const std::string& output = job->Job.Output;
    // Decided here because the converter works in an empty folder and would never meet the
    // existing file.
    if (choices.Extras.SkipExisting && NameTaken(output)) {
      TReportEntry entry;
      entry.Source = source;
      entry.Output = output;
      entry.Outcome = ocSkipped;
      entry.Code = rcSkippedExists;
      entry.Reason = UserText(kOutputExistsText);
      return WriteEntry(*job, entry);
    }
    job->Claim = std::make_unique<TNameClaim>();
    // The claim holds the name until Finish has copied the output; an empty result means another
    // job has it.
    job->FinalOutput = MakeUniqueName(output, choices.Prefix, *job->Claim);
    job->Folder = std::make_unique<TPrivateFolder>();
    // No folder is made when the name is refused, so errno is consulted only after Make has
    // failed.
    if (job->FinalOutput.empty() || !job->Folder->Make("kavlo-job-")) {
      TReportEntry entry;
      entry.Source = source;
      entry.Output = output;
      entry.Outcome = ocFailed;
      entry.Code = rcFailedSave;
      entry.Reason = job->FinalOutput.empty() ? "another job is writing " + output
                                               : std::string("no temporary folder: ") + std::strerror(errno);
      return WriteEntry(*job, entry);
    }
    choices.Extras.OutputPlace = olFolder;
    choices.Extras.OutputFolder = job->Folder->Path();
    choices.Extras.SkipExisting = false;
    choices.Prefix = "n";
  }
  job->Host = std::make_unique<TJobHost>(choices, source, [this](const std::string& line) { Tell(line); });
  job->Worker = std::make_unique<TZuPicConverterThread>(true, *job->Host);
  job->Worker->FreeOnTerminate = false;
  job->Worker->FileName = source;
  TWorkerJob* raw = job.get();
  job->Worker->OnTerminate = [this, raw](TThread*) { Finish(*raw); };
  try {
    job->Worker->Start();
  } catch (const std::exception& e) {
    // No thread to be had: the job is not started; the others go on.
    TReportEntry entry;
    entry.Source = source;
    entry.Reason = e.what();
    job->Worker.reset();
    return WriteEntry(*job, entry);
  }
  // Counted only once the thread runs. Finish cannot come before the job is in running_, since
  // callbacks wait for the next CheckSynchronize.
  ++inFlight_;
  running_.push_back(std::move(job));
}

void TWorker::Finish(TWorkerJob& job) {
  TZuPicConverterThread& worker = *job.Worker;
  TReportEntry entry = EntryOf(worker);
  entry.Source = job.Job.Source;
  if (job.Folder) {
    entry.Output = job.FinalOutput;
    std::string error;
    if (worker.Result() == crSaved &&
        !CopyIntoPlace(worker.WrittenFileName, job.FinalOutput, job.Options.Choices.Prefix.empty(), error)) {
      entry.Outcome = ocFailed;
      entry.Code = rcFailedSave;
      entry.Reason = error;
      Tell(job.FinalOutput + ": " + entry.Reason);
    }
    // Only after the copy, as the written file lies in this folder. The claim is released last, so
    // no other job can take the name while it is being filled.
    job.Folder->Remove();
    job.Claim.reset();
  }
  if (worker.Result() == crSaved && !worker.Warning.empty()) Tell(job.Job.Source + ": " + UserText(worker.Warning));
  WriteEntry(job, entry);
  // Lowered before StartReady, which needs the free slot and, for a job of other choices, a count
  // of 0.
  --inFlight_;
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->get() != &job) continue;
    ended_.push_back(std::move(*it));
    running_.erase(it);
    break;
  }
  StartReady();
}

// Without all, only threads already finished are joined, so Run's loop never blocks here.
void TWorker::Reap(bool all) {
  for (auto it = ended_.begin(); it != ended_.end();) {
    if (all || (*it)->Worker->Finished()) {
      it = ended_.erase(it);  // joins the thread
    } else {
      ++it;
    }
  }
}

int TWorker::Run() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  SetShowMessageHook([this](const std::string& text) {
    const std::string& file = MessageFile();
    Tell((file.empty() ? std::string() : file + ": ") + UserText(text));
  });

  bool inputEnded = false;
  auto feed = std::make_unique<TListFeed>(STDIN_FILENO, '\n', false);
  feed->OnNames = [this](TNameBatch& batch) {
    for (const std::string& line : batch.Names) Take(line);
    StartReady();
  };
  feed->OnTerminate = [&inputEnded](TThread*) { inputEnded = true; };
  feed->Start();
  // All three are needed: a running job can end while lines still arrive, and the input can end
  // while jobs are queued.
  while (!(inputEnded && pending_.empty() && inFlight_ == 0)) {
    CheckSynchronize(100);
    if (stopRequests.load() > 0 && !stopping_) {
      // Set before the queue is emptied, so later calls of StartReady start nothing and Take only
      // answers.
      stopping_ = true;
      feed->Stop();
      for (const auto& job : pending_) {
        TReportEntry entry;  // not started
        entry.Source = job->Job.Source;
        WriteEntry(*job, entry);
      }
      pending_.clear();
    }
    Reap(false);
  }
  feed.reset();
  // Runs callbacks still waiting before the last threads are joined.
  while (CheckSynchronize(0)) {
  }
  Reap(true);
  SetShowMessageHook(nullptr);
  return writeFailed_ ? 1 : 0;
}

}  // namespace

int RunWorker(const TBatchOptions& options, const std::vector<std::string>& args) {
  std::string refused;
  if (!options.Files.empty()) refused = "--worker takes its files from its jobs, not from the command line";
  else if (!options.StreamFrom.empty() || !options.WatchFolder.empty())
    refused = "--worker reads its jobs on standard input: no --files-from or --watch";
  else if (options.DryRun || options.Recursive || !options.ReportFile.empty() || options.Shard.Count > 1)
    refused = "--worker writes its report on standard output: no --dry-run, -r, --report or --shard";
  if (!refused.empty()) {
    std::fprintf(stderr, "kavlo-batch: %s\nTry 'kavlo-batch --help'.\n", refused.c_str());
    return 2;
  }
  std::vector<std::string> defaults;
  // The rest is parsed again for every job, so --worker must go or each job would itself ask for
  // worker mode.
  for (const std::string& arg : args)
    if (arg != "--worker") defaults.push_back(arg);
  TWorker worker(options, std::move(defaults));
  return worker.Run();
}

}  // namespace kavlo::cli
