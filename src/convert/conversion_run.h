// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The conversion run: hands the files of the list to workers, WorkerCount chains at a time, and
// reports through a small view that each front end (the window, kavlo-batch, tests) implements.
//
// Everything here runs on the main thread: the front end calls Start, KeyDown and
// StopButtonClick from its handlers, and workers reach the run only through Synchronize. The run
// object must outlive every worker it started (RunningWorkers() == 0 and, to be strict,
// LiveThreadCount() == 0 before it is destroyed).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "convert/converter_thread.h"
#include "convert/run_report.h"

namespace kavlo {

inline constexpr const char* kAbortQuestionText = "Прервать?";
inline constexpr const char* kCloseQuestionText =
    "Дочерние процессы программы ещё не завершили свою работу. Вы всё ещё хотите выйти?";
inline constexpr int kEscapeKey = 27;

// What the run needs of the window. Every method is called on the main thread.
class IRunView {
 public:
  virtual ~IRunView() = default;
  // Entries in the file list now.
  virtual int FileCount() = 0;
  // Entry i of the file list (0 <= i < FileCount()).
  virtual std::string FileAt(int index) = 0;
  // The conversion choices as the controls hold them now (Start's size check, workers' snapshots).
  virtual TConversionChoices ReadChoices() = 0;
  // running: disable Clear, Browse, Delete, Start and CPUs, enable Stop; !running: the reverse.
  virtual void SetRunControls(bool running) = 0;
  // Position of the progress bar, 0..100.
  virtual void SetProgress(int position) = 0;
  // Text of status panel 2 (memory) or 3 (elapsed time).
  virtual void SetPanelText(int panel, const std::string& text) = 0;
  // Shows a path in status panel 0, shortened to fit.
  virtual void WriteFileNameToStatus(const std::string& path) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // A modal box; returns the button pressed, one of buttons.
  virtual TMsgDlgBtn MessageBox(TMsgDlgType kind, const std::string& text,
                                TMsgDlgButtons buttons) = 0;
  // A worker's prompt about fileName, with the system's reason when one was given (an errno
  // value or 0) and the reader's (text); by default the same modal box, with the fixed text only.
  virtual TMsgDlgBtn WorkerPrompt(const std::string& fileName, TMsgDlgType kind,
                                  const std::string& text, TMsgDlgButtons buttons, int systemError,
                                  const std::string& reason) {
    (void)fileName, (void)systemError, (void)reason;
    return MessageBox(kind, text, buttons);
  }
  // Told of each completion first, before Notify does anything else (counting, logging).
  virtual void WorkerCompleted(const TZuPicConverterThread& worker) { (void)worker; }
};

// The progress position after s of n files have been started: 100*(2s-1) div 2n (0 for n <= 0).
int ProgressPosition(int started, int count);
// The memory figure: bytes div 1000 followed by " Kb".
std::string MemoryFigure(uint64_t bytes);
// Elapsed milliseconds as "hh:mm:ss" (hours of 100 and more keep all their digits).
std::string ElapsedTimeText(uint32_t milliseconds);
// Workers per run for the index of the CPUs choice: the index when it is 1 or more, else
// processorCount ("Авто", or no entry selected).
int WorkerCountFor(int cpusIndex, int processorCount);

// Runs work(0) … work(count - 1) on up to `workers` threads of its own, each taking the next index
// when it is free, and calls inOrder(i) on the calling thread in index order, each as soon as
// work(i) and every earlier one have ended. For conversions into memory (the dry run's estimates),
// which need neither the main thread nor the run; returns when every call has ended.
void ForEachOnWorkers(int count, int workers, const std::function<void(int)>& work,
                      const std::function<void(int)>& inOrder);

class TConversionRun : public IConverterHost {
 public:
  explicit TConversionRun(IRunView& view);

  // Start (ConvApplyButtonClick2): refuses "Resize ???x???" with both size texts empty (beep and
  // the kNoSizesText warning, returns false) unless a size rule gives the size; otherwise
  // begins the report, ApplyButtons and WorkerCount calls of NextFile.
  bool Start();
  // The running state: controls, PendingKey 0, bar 0, NextIndex 0, panels 2 and 3, the start tick.
  void ApplyButtons();
  // The idle state: controls back, bar 0.
  void ApplyFinishButtons();
  // Starts a worker on the next file, or ends the calling chain (beep, ApplyFinishButtons).
  void NextFile();
  // A worker's completion (its OnTerminate).
  void Notify(TThread* sender);
  // Ends the run early: ApplyFinishButtons and no further file.
  void StopRun() override;
  int ThreadShare() const override { return threadShare_.load(std::memory_order_relaxed); }

  // A list that grows while the run goes (names read from a pipe, a watched folder): set
  // ListOpen before Start. A chain that reaches the end of an open list waits instead of
  // ending; FilesAdded, called when entries were appended, sets waiting chains going again in
  // list order; CloseList ends them once no more entries will come.
  bool ListOpen = false;
  void FilesAdded();
  void CloseList();
  // Chains waiting for entries of an open list.
  int32_t WaitingChains() const { return waitingChains_; }

  // False where the memory figure (status panel 2) is shown nowhere: it is then not measured
  // after every file (asking the allocator walks all its arenas).
  bool ShowsMemory = true;

  // FormKeyDown: remembers the key (Esc is 27).
  void KeyDown(int key) { PendingKey = key; }
  // StopButtonClick: as Esc.
  void StopButtonClick() { PendingKey = kEscapeKey; }
  // Reads PendingKey and clears it.
  int ReadPendingKey();

  // Run state (main thread only).
  int32_t NextIndex = 0;
  int32_t RunningWorkers = 0;
  uint32_t RunStartTick = 0;
  int32_t PendingKey = 0;
  int32_t WorkerCount = 1;
  // What happened to each file of the last run started (kept after the run ends).
  TRunReport Report;

  // IConverterHost, forwarded to the view. The snapshot's output place is the run's: a mirrored
  // tree without a base of its own takes the one computed from the list at Start.
  TConversionChoices ReadChoices() override;
  void Beep() override { view_.Beep(); }
  TMsgDlgBtn WorkerPrompt(const std::string& fileName, TMsgDlgType kind, const std::string& text,
                          TMsgDlgButtons buttons, int systemError, const std::string& reason) override {
    return view_.WorkerPrompt(fileName, kind, text, buttons, systemError, reason);
  }

 private:
  // Claims the output name of the worker's file in list order (ConverterThread::ReservedName).
  void ReserveOutputName(TZuPicConverterThread& worker);
  IRunView& view_;
  std::string treeBase_;
  uint32_t runNumber_ = 0;  // counts Start()s: a worker of an earlier run is not in this report
  // WorkerCount divided among the running workers (at least 1), set each time a file starts
  // or a chain ends, so the threads in use never exceed the CPUs choice.
  std::atomic<int> threadShare_{1};
  void UpdateThreadShare();
  int32_t waitingChains_ = 0;
  int32_t reportedCount_ = 0;  // entries of the list the report holds
  bool stopped_ = false;       // StopRun: entries appended later do not start either
};

}  // namespace kavlo
