// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavlo {

// Turns inotify records into TWatchEvents. Add() maps each watch descriptor to its folder's path,
// and Wait() drains the non-blocking queue, joining that path to the entry's name. A folder rename
// arrives as two records sharing a cookie; movedFrom_ carries the old path from one to the other,
// even across calls of Wait(), so the stored paths can be rewritten.
TFolderWatch::TFolderWatch() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) error_ = errno;
}

TFolderWatch::~TFolderWatch() {
  if (fd_ >= 0) close(fd_);
}

int TFolderWatch::Add(const std::string& folder) {
  if (fd_ < 0) return error_;
  const int wd = inotify_add_watch(fd_, folder.c_str(),
                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_MODIFY | IN_ONLYDIR | IN_EXCL_UNLINK);
  if (wd < 0) return errno;
  folders_[wd] = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return 0;
}

bool TFolderWatch::Wait(int timeoutMs, std::vector<TWatchEvent>& events) {
  if (fd_ < 0) return false;
  pollfd waiting{fd_, POLLIN, 0};
  const int ready = poll(&waiting, 1, timeoutMs);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    // EAGAIN is the normal way out: the loop reads until the queue is empty.
    if (length < 0) return errno == EAGAIN || errno == EINTR;
    if (length == 0) return true;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length because len counts the padded name; advancing here lets each
      // continue below move on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        events.push_back({"", wkOverflow});
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The kernel has already dropped this watch, for instance because its folder was deleted.
        folders_.erase(event->wd);
        continue;
      }
      const auto folder = folders_.find(event->wd);
      if (folder == folders_.end() || event->len == 0) continue;
      const std::string path = folder->second + event->name;
      const bool isFolder = (event->mask & IN_ISDIR) != 0;
      if (isFolder) {
        if (event->mask & IN_MOVED_FROM) {
          if (movedFrom_.size() > 1000) movedFrom_.clear();  // folders moved out of sight
          movedFrom_[event->cookie] = path + "/";
        }
        if (event->mask & IN_MOVED_TO) {
          // A watched folder renamed: its watch (and those below it) go on under the new path.
          const auto from = movedFrom_.find(event->cookie);
          if (from != movedFrom_.end()) {
            const std::string before = from->second, after = path + "/";
            // The trailing slash keeps siblings apart: renaming /a/b to /a/c turns /a/b/x/ into
            // /a/c/x/ but leaves /a/bc/ alone.
            for (auto& [wd, name] : folders_)
              if (name.compare(0, before.size(), before) == 0) name = after + name.substr(before.size());
            movedFrom_.erase(from);
          }
        }
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) events.push_back({path, wkFolder});
      } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        // Tested before IN_CREATE and IN_MODIFY, so a closed or moved-in file counts as complete.
        events.push_back({path, wkComplete});
      } else if (event->mask & IN_CREATE) {
        events.push_back({path, wkCreated});
      } else if (event->mask & IN_MODIFY) {
        events.push_back({path, wkChanged});
      }
    }
  }
}

}  // namespace kavlo
