// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names that arrive while a run goes: a list read from a pipe or a file as it is written, and
// the pictures that appear in a watched folder.
//
//  - A feed is a thread of its own. Each batch of names it finds is first passed to Prepare on
//    the feed's thread (walk folders, keep a shard), then handed to OnNames on the main thread
//    through Synchronize; an empty batch is not handed over.
//  - Stop() (any thread) ends the feed within a fraction of a second; the end of the input ends
//    it too. Either way OnTerminate then runs on the main thread as for every TThread.
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/folder_walk.h"
#include "platform/thread.h"

namespace kavlo {

struct TNameBatch {
  std::vector<std::string> Names;
  std::vector<TFolderFailure> Failures;  // folders Prepare could not read
};

class TNameFeed : public TThread {
 public:
  TNameFeed() : TThread(true) {}
  std::function<void(TNameBatch&)> Prepare;  // on the feed's thread; may be empty
  std::function<void(TNameBatch&)> OnNames;  // on the main thread
  void Stop() { stop_.store(true); }
  bool Stopping() const { return stop_.load(); }

 protected:
  void Deliver(TNameBatch batch);

 private:
  std::atomic<bool> stop_{false};
};

// Why a list of names cannot be read from path, as far as can be told without opening it (a
// FIFO's open would wait for its writer): 0 for anything readable (a file, a FIFO, a process
// substitution "/dev/fd/63", "/dev/stdin", a device), else the system's error number (EISDIR
// for a folder).
int ListSourceProblem(const std::string& path);

// Entries of a list read from fd as they arrive, separated by separator ('\n' or '\0'); empty
// entries are passed over. The feed ends at the end of the input, on a read error (a writer
// gone), or on Stop(). fd is closed at the end when closeAtEnd.
class TListFeed : public TNameFeed {
 public:
  TListFeed(int fd, char separator, bool closeAtEnd) : fd_(fd), separator_(separator), closeAtEnd_(closeAtEnd) {}
  // errno of a read that failed (0 when the list ended normally).
  int ReadError() const { return readError_; }

 protected:
  void Execute() override;

 private:
  int fd_;
  char separator_;
  bool closeAtEnd_;
  int readError_ = 0;
};

// Pictures that appear in a folder (and with subfolders, in every folder below it, those made
// later included, and followed when renamed): a file is named once it is complete, i.e. when it
// has stayed unchanged in size and time for SettleMs after its last write (however many times
// its writer opened it), and not again when nothing but its time or its name changed (the
// pictures there at the start count as named). When the system's queue of events overflows, the
// tree is looked at again (what was named and has not changed is passed over, folders made
// meanwhile are watched) and OnOverflow is called once on the main thread. Hidden names and names the program does not read are passed over, and so
// is everything in a skipped folder (the run's own output folders) and every name the run
// has written or is writing (IsWrittenName, IsNameClaimed).
//
// When the system's limit of watches is reached (at the start or for a folder made later), the folders are scanned every ScanSeconds
// instead: a file is named when its size and time have stayed the same over one scan. OnFallback
// is then called once on the main thread.
class TFolderFeed : public TNameFeed {
 public:
  TFolderFeed(std::string folder, bool subfolders, TWalkOptions skip)
      : folder_(std::move(folder)), subfolders_(subfolders), skip_(std::move(skip)) {}
  int ScanSeconds = 3;
  int SettleMs = 2000;
  std::function<void()> OnOverflow;
  bool ForceScan = false;  // scan from the start, as when no watch can be had (for tests)
  std::function<void()> OnFallback;
  // True once the first watches are set (or the fallback chosen): files made from now on are seen.
  bool Ready() const { return ready_.load(); }

 protected:
  void Execute() override;

 private:
  void Scan();
  std::string folder_;
  bool subfolders_;
  TWalkOptions skip_;
  std::atomic<bool> ready_{false};
};

}  // namespace kavlo
