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
//    whether to watch it.
//  - Add() fails with ENOSPC when the system's limit of watches (fs.inotify.max_user_watches) is
//    reached.
#include <map>
#include <string>
#include <vector>

namespace kavlo {

enum TWatchKind { wkComplete, wkCreated, wkChanged, wkFolder };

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
};

}  // namespace kavlo
