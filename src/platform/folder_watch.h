// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folders watched through Linux inotify.
//
//  - A file is reported when it is complete: a writer closed it (IN_CLOSE_WRITE) or it was moved
//    into the folder whole (IN_MOVED_TO). A file still growing is not reported as complete.
//  - A file that appears without being opened for writing under its name (a writer that writes
//    an unnamed file and then links it in) is reported as created, and each later write as a
//    change: the caller decides when it has stopped changing.
//  - A folder made or moved into a watched folder is reported as a folder; the caller decides
//    whether to watch it. A watched folder that is renamed keeps its watch, and its events
//    name it by its new path (a file manager's "New folder", then its name typed).
//  - When the system's queue of events overflows (IN_Q_OVERFLOW: a suspended machine, a burst
//    too large) an event wkOverflow says so: events were lost, the caller must look again.
//  - Add() fails with ENOSPC when the system's limit of watches (fs.inotify.max_user_watches) is
//    reached.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavlo {

enum TWatchKind { wkComplete, wkCreated, wkChanged, wkFolder, wkOverflow };

struct TWatchEvent {
  std::string Path;
  TWatchKind Kind = wkComplete;
};

class TFolderWatch {
 public:
  TFolderWatch();
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;
  // 0 when the watch could be made, else errno.
  int Error() const { return error_; }
  // Watches folder (its own entries only); 0 or errno.
  int Add(const std::string& folder);
  // Waits up to timeoutMs for events and appends them; false when the watch no longer works.
  bool Wait(int timeoutMs, std::vector<TWatchEvent>& events);

 private:
  int fd_ = -1;
  int error_ = 0;
  std::map<int, std::string> folders_;  // watch descriptor -> folder (ending in '/')
  std::map<uint32_t, std::string> movedFrom_;  // rename cookie -> the folder's old path
};

}  // namespace kavlo
