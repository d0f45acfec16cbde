// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/conversion_run.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/done_journal.h"
#include "convert/output_names.h"
#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "picture/picture_files.h"
#include "platform/paths.h"
#include "platform/message.h"
#include "platform/system.h"

namespace kavlo {

// Runs a list of files through converter threads and keeps the view and the report up to date.
// Start launches WorkerCount chains: each NextFile call starts one worker, and that worker's end
// comes back through Notify, which records it and calls NextFile again. While the list is still
// open, a chain that finds no name is only counted as waiting, and FilesAdded or CloseList wakes
// it later. NextIndex, the running and waiting counts and the stopped flag hold the state between
// these calls. Apart from that, ForEachOnWorkers offers a plain pool that works in parallel but
// delivers in order.
int ProgressPosition(int started, int count) {
  if (count <= 0) return 0;
  // Points at the middle of the file just started: the first of 4 gives 100*1/8 = 12, the last
  // 100*7/8 = 87. started must be at least 1, or the result is negative; the 64-bit product cannot
  // overflow.
  return static_cast<int>(100 * (2 * int64_t{started} - 1) / (2 * int64_t{count}));
}

// Counts in thousands and drops the rest, so 1999 bytes show as "1 Kb".
std::string MemoryFigure(uint64_t bytes) { return std::to_string(bytes / 1000) + " Kb"; }

std::string ElapsedTimeText(uint32_t milliseconds) {
  const uint32_t hours = milliseconds / 3600000u;
  const uint32_t minutes = (milliseconds - hours * 3600000u) / 60000u;
  // Each unit is cut from what the larger ones left: 3725900 ms is 1 hour, 2 minutes and 5
  // seconds, shown as "01:02:05".
  const uint32_t seconds = (milliseconds - hours * 3600000u - minutes * 60000u) / 1000u;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
  return text;
}

int WorkerCountFor(int cpusIndex, int processorCount) {
  // An index of 0 or below means one worker per processor.
  return cpusIndex >= 1 ? cpusIndex : processorCount;
}

// work runs on the pool threads in no fixed order of completion; inOrder runs on the calling
// thread, strictly by index, as soon as that index and those before it are done. The first
// exception by index, from either function, is thrown to the caller after the threads end.
void ForEachOnWorkers(int count, int workers, const std::function<void(int)>& work,
                      const std::function<void(int)>& inOrder) {
  if (count <= 0) return;
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<char> done(static_cast<size_t>(count), 0);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  int next = 0;
  auto worker = [&] {
    for (;;) {
      int index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= count) return;
        index = next++;
      }
      try {
        work(index);
      } catch (...) {
        // An exception leaving a thread function would end the program, so it is kept for the
        // calling thread to rethrow. The slot is written before done is set under the lock, which
        // makes it visible there.
        errors[size_t(index)] = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[size_t(index)] = 1;
      }
      ended.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // At least one thread, and no more than there are items: 0 workers become 1, and 8 workers for 3
  // items become 3.
  const int n = std::clamp(workers, 1, count);
  threads.reserve(size_t(n));
  for (int i = 0; i < n; ++i) threads.emplace_back(worker);
  std::exception_ptr failure;
  for (int i = 0; i < count && !failure; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate is checked before sleeping, so an item finished earlier is not waited for.
      ended.wait(lock, [&] { return done[size_t(i)] != 0; });
    }
    try {
      if (errors[size_t(i)]) std::rethrow_exception(errors[size_t(i)]);
      inOrder(i);
    } catch (...) {
      // The threads still use this frame: hand out no more work, let them end, then throw.
      failure = std::current_exception();
      std::lock_guard<std::mutex> lock(mutex);
      next = count;
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

TConversionRun::TConversionRun(IRunView& view) : view_(view) {}

bool TConversionRun::Start() {
  const TConversionChoices choices = view_.ReadChoices();
  // Refused before any state is touched, so the previous run's report and counters stay as they
  // were.
  if (choices.OperationIndex == opResize && choices.WidthText.empty() && choices.HeightText.empty() &&
      !HasSizeRule(choices.Extras)) {
    view_.Beep();
    view_.MessageBox(mtWarning, kNoSizesText, MsgButtons({mbCancel}));
    return false;
  }
  std::vector<std::string> files;
  const int count = view_.FileCount();
  files.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) files.push_back(view_.FileAt(i));
  // Worked out once from the names known at the start, so files added later do not move the base
  // of the output tree.
  treeBase_ = ResolveOutputPlace(choices.Extras, files).TreeBase;
  Report.Begin(files);
  reportedCount_ = count;
  waitingChains_ = 0;
  stopped_ = false;
  // Lets Notify tell a late worker of an earlier run from those of this one and keep it out of the
  // new report.
  ++runNumber_;
  ForgetWrittenNames();
  ForgetJournals();
  ForgetOutputListings();
  // Must come before the loop below, because it sets NextIndex back to 0.
  ApplyButtons();
  for (int i = 0; i < WorkerCount; ++i) NextFile();
  return true;
}

void TConversionRun::ApplyButtons() {
  view_.SetRunControls(true);
  PendingKey = 0;
  view_.SetProgress(0);
  NextIndex = 0;
  if (ShowsMemory) view_.SetPanelText(2, MemoryFigure(AllocatedBytes()));
  view_.SetPanelText(3, "00:00:00");
  RunStartTick = GetTickCount();
}

void TConversionRun::ApplyFinishButtons() {
  view_.SetRunControls(false);
  view_.SetProgress(0);
}

void TConversionRun::UpdateThreadShare() {
  // With 8 workers allowed and 2 running, each may use 4 threads; the inner max avoids dividing by
  // zero when none runs. Relaxed order is enough, as no other data depends on this number.
  threadShare_.store(std::max(1, WorkerCount / std::max(1, RunningWorkers)), std::memory_order_relaxed);
}

void TConversionRun::NextFile() {
  const int count = view_.FileCount();
  if (NextIndex >= count && ListOpen && !stopped_) {
    // This chain waits for more names; the running workers may use its share meanwhile.
    ++waitingChains_;
    UpdateThreadShare();
    return;
  }
  if (NextIndex >= count || stopped_) {
    UpdateThreadShare();
    view_.Beep();
    ApplyFinishButtons();
    return;
  }
  auto* worker = new TZuPicConverterThread(true, *this);
  worker->OnTerminate = [this](TThread* sender) { Notify(sender); };
  worker->FileName = view_.FileAt(NextIndex);
  worker->FileIndex = NextIndex;
  // Done here and not in the thread, so names are claimed in list order whichever worker finishes
  // first.
  ReserveOutputName(*worker);
  worker->RunNumber = runNumber_;
  view_.WriteFileNameToStatus(worker->FileName);
  try {
    worker->Start();
  } catch (const std::exception& e) {
    // No thread to be had: this chain cannot go on. The file stays unstarted.
    delete worker;
    UpdateThreadShare();
    ShowMessage(e.what());
    view_.Beep();
    ApplyFinishButtons();
    return;
  }
  // Counted only after Start succeeded, so a failed start leaves both counters unchanged.
  ++RunningWorkers;
  UpdateThreadShare();
  ++NextIndex;
  view_.SetProgress(ProgressPosition(NextIndex, count));
}

int TConversionRun::ReadPendingKey() {
  // Reading clears the key, so one press of Escape raises one question.
  const int key = PendingKey;
  PendingKey = 0;
  return key;
}

void TConversionRun::Notify(TThread* sender) {
  auto* worker = static_cast<TZuPicConverterThread*>(sender);
  if (worker->RunNumber == runNumber_) Report.Record(*worker);
  view_.WorkerCompleted(*worker);
  --RunningWorkers;
  if (ReadPendingKey() == kEscapeKey) {
    view_.Beep();
    if (view_.MessageBox(mtConfirmation, kAbortQuestionText, MsgButtons({mbYes, mbNo})) == mbYes) {
      // No next file is started, but workers still running finish and come through Notify as
      // usual.
      StopRun();
      return;
    }
  }
  // Only a written output is named; a file skipped or failed shows its source.
  view_.WriteFileNameToStatus(worker->WrittenFileName.empty() ? worker->FileName : worker->WrittenFileName);
  if (ShowsMemory) view_.SetPanelText(2, MemoryFigure(AllocatedBytes()));
  view_.SetPanelText(3, ElapsedTimeText(GetTickCount() - RunStartTick));
  NextFile();
}

void TConversionRun::ReserveOutputName(TZuPicConverterThread& worker) {
  const TConversionChoices choices = ReadChoices();
  const std::string& source = worker.FileName;
  TNameFacts facts;
  // Positions in name patterns count from 1, while file indexes count from 0.
  facts.Position = worker.FileIndex + 1;
  if (!choices.Extras.NamePattern.empty()) facts = WithCaptureTime(facts, choices.Extras.NamePattern, source);
  const std::string target = OutputPathFor(source, choices.FormatIndex, choices.Extras, facts);
  std::string existing;
  // What the dry run leaves unclaimed (a skip, a file that is no picture) is not reserved here.
  if (choices.Extras.SkipExisting && ConvertedEarlier(source, target, choices.Prefix, existing)) return;
  if (!FileExists(source) || !IsReadablePictureName(source)) return;
  worker.ReservedName = std::make_unique<TNameClaim>();
  worker.ReservedOutput = MakeUniqueName(target, choices.Prefix, *worker.ReservedName);
  worker.ReservedTarget = target;
  worker.ReservedPrefix = choices.Prefix;
}

TConversionChoices TConversionRun::ReadChoices() {
  TConversionChoices choices = view_.ReadChoices();
  // Only a tree place without a base of its own gets the one found by Start; a base given by the
  // user stays.
  if (choices.Extras.OutputPlace == olTree && choices.Extras.TreeBase.empty()) choices.Extras.TreeBase = treeBase_;
  return choices;
}

void TConversionRun::StopRun() {
  ApplyFinishButtons();
  NextIndex = view_.FileCount();
  // Moving NextIndex to the end covers only the names known now; this flag also keeps names added
  // later from being started.
  stopped_ = true;
  waitingChains_ = 0;
}

void TConversionRun::FilesAdded() {
  const int count = view_.FileCount();
  // Added to the report even after a stop, so that each listed file has an entry.
  for (; reportedCount_ < count; ++reportedCount_) Report.Add(view_.FileAt(reportedCount_));
  if (stopped_) return;
  // Each new name wakes one chain: with 3 waiting and 2 names added, two go on and one still
  // waits.
  while (waitingChains_ > 0 && NextIndex < count) {
    --waitingChains_;
    NextFile();
  }
}

void TConversionRun::CloseList() {
  // Has to be cleared first, or the chains woken below would go straight back to waiting.
  ListOpen = false;
  FilesAdded();
  const int32_t waiting = waitingChains_;
  // Zeroed before the loop; the chains still waiting have no name left, so each NextFile call
  // takes its finishing branch.
  waitingChains_ = 0;
  for (int32_t i = 0; i < waiting; ++i) NextFile();
}

}  // namespace kavlo
