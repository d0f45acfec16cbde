// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/name_feed.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <tuple>

#include "convert/output_names.h"
#include "picture/picture_files.h"
#include "platform/folder_watch.h"
#include "platform/paths.h"

namespace kavlo {

int ListSourceProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

namespace {

constexpr int kPollMs = 200;  // how soon Stop() is seen

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

using TFolderId = std::pair<dev_t, ino_t>;
using TFileMark = std::tuple<int64_t, int64_t, int64_t>;  // size, modification time (s, ns)

// FNV-1a over the file's bytes; 0 when it cannot be read.
uint64_t ContentHash(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t hash = 0xcbf29ce484222325ull;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(buffer[i]);
      hash *= 0x100000001b3ull;
    }
  }
  ::close(fd);
  return hash;
}

bool MarkOf(const std::string& path, TFileMark& mark) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mark = {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return true;
}

}  // namespace

void TNameFeed::Deliver(TNameBatch batch) {
  if (Prepare) Prepare(batch);
  if (batch.Names.empty() && batch.Failures.empty()) return;
  if (OnNames) Synchronize([this, &batch] { OnNames(batch); });
}

void TListFeed::Execute() {
  std::string pending;
  char buffer[64 * 1024];
  while (!Stopping()) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = poll(&waiting, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t length = ready < 0 ? -1 : read(fd_, buffer, sizeof buffer);
    if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (length < 0) readError_ = errno;
    if (length <= 0) break;
    pending.append(buffer, static_cast<size_t>(length));
    TNameBatch batch;
    size_t start = 0;
    for (size_t end; (end = pending.find(separator_, start)) != std::string::npos; start = end + 1)
      if (end > start) batch.Names.push_back(pending.substr(start, end - start));
    pending.erase(0, start);
    Deliver(std::move(batch));
  }
  // The last entry needs no separator after it; a list cut off by Stop() is not read further.
  if (!Stopping() && !pending.empty()) Deliver({{pending}, {}});
  if (closeAtEnd_) close(fd_);
}

void TFolderFeed::Execute() {
  TFolderWatch watch;
  std::set<TFolderId> skipped;
  struct stat st {};
  if (!skip_.SkipFolder.empty() && stat(skip_.SkipFolder.c_str(), &st) == 0) skipped.insert({st.st_dev, st.st_ino});
  // Latest marks of the files named, so that one write is named once however it is seen.
  std::map<std::string, TFileMark> named;
  bool fallback = ForceScan || watch.Error() != 0;

  // Watches folder and, with subfolders, every folder below it; returns false when the limit
  // is reached. Pictures already in a folder made after the start are gathered in arrived (they
  // may have been written before its watch was set, or still be half-written: they settle as
  // any other); those there at the start in present.
  std::vector<std::string> arrived, present;
  std::set<TFolderId> watched;
  // With revisit, folders already watched are walked too, for folders below them made unseen
  // (their events lost in an overflow).
  std::function<bool(const std::string&, bool, bool)> add = [&](const std::string& folder, bool late, bool revisit) -> bool {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
    const TFolderId id{info.st_dev, info.st_ino};
    if (skipped.count(id) != 0) return true;
    const bool fresh = watched.insert(id).second;
    if (!fresh && !revisit) return true;
    if (fresh && watch.Add(folder) == ENOSPC) return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return true;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      const std::string path = WithSlash(folder) + name;
      struct stat entry {};
      if (stat(path.c_str(), &entry) != 0) continue;
      if (S_ISDIR(entry.st_mode)) {
        if (subfolders_ && name != skip_.SkipFolderName && !add(path, late, revisit)) return false;
      } else if (fresh && S_ISREG(entry.st_mode) && IsReadablePictureName(name)) {
        (late ? arrived : present).push_back(path);
      }
    }
    return true;
  };
  if (!fallback && !add(folder_, false, false)) fallback = true;
  if (fallback && !ForceScan && OnFallback) Synchronize([this] { OnFallback(); });
  TWalkOptions walk = skip_;
  walk.Subfolders = subfolders_;
  // Scans the tree every ScanSeconds: a file unchanged over one scan is named. seen holds the
  // marks of the scan before (the start's files, or what the watch knew when it gave up).
  const auto scanForever = [&](std::map<std::string, TFileMark> seen) {
    while (!Stopping()) {
      for (int waited = 0; waited < ScanSeconds * 1000 && !Stopping(); waited += kPollMs) usleep(kPollMs * 1000);
      if (Stopping()) break;
      std::map<std::string, TFileMark> now;
      TNameBatch batch;
      for (const std::string& path : ExpandPicturePaths({folder_}, walk)) {
        TFileMark mark;
        if (!MarkOf(path, mark)) continue;
        now[path] = mark;
        // Unchanged over one scan: no longer being written.
        const auto before = seen.find(path);
        const auto done = named.find(path);
        if (before != seen.end() && before->second == mark && (done == named.end() || done->second != mark) &&
            !IsWrittenName(path) && !IsNameClaimed(path)) {
          named[path] = mark;
          batch.Names.push_back(path);
        }
      }
      seen = std::move(now);
      Deliver(std::move(batch));
    }
  };
  if (fallback) {
    // The files there now are the start's: only changes from here on are named.
    for (const std::string& path : ExpandPicturePaths({folder_}, walk)) MarkOf(path, named[path]);
    ready_.store(true);
    scanForever(named);
    return;
  }
  // Every file is named once it has stayed unchanged (size and time) for SettleMs after its
  // last write, whatever told of it: a writer that closes and opens again (a resumed upload, an
  // editor saving in two steps) is named once, whole.
  struct TPending {
    TFileMark Mark;
    std::chrono::steady_clock::time_point Since;
  };
  std::map<std::string, TPending> pending;
  // What was named, by file: a file renamed, touched or written again with the same bytes is
  // not named again (its size and a hash of its bytes, read when it was named).
  std::map<TFolderId, std::pair<int64_t, uint64_t>> pictures;
  // The pictures there at the start are the run's (or left by --new-only): known as named, so
  // that a touch or a rename of one is not a new picture. Their bytes are hashed before the watch
  // is ready up to a budget (a usual inbox at once), the rest a few at a time while watching; one
  // changed before its turn is simply taken as new.
  struct TPresent {
    std::string Path;
    TFileMark Mark;
  };
  std::deque<TPresent> unhashed;
  for (const std::string& path : present) {
    TFileMark mark;
    if (!MarkOf(path, mark)) continue;
    named[path] = mark;
    unhashed.push_back({path, mark});
  }
  present.clear();
  const auto hashSome = [&](std::chrono::milliseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    while (!unhashed.empty() && std::chrono::steady_clock::now() < until && !Stopping()) {
      const TPresent file = std::move(unhashed.front());
      unhashed.pop_front();
      struct stat before {}, after {};
      TFileMark mark;
      if (pending.count(file.Path) != 0 || !MarkOf(file.Path, mark) || mark != file.Mark) continue;
      if (stat(file.Path.c_str(), &before) != 0) continue;
      const uint64_t hash = ContentHash(file.Path);
      if (stat(file.Path.c_str(), &after) != 0 || after.st_ino != before.st_ino || !MarkOf(file.Path, mark) ||
          mark != file.Mark)
        continue;
      pictures.try_emplace(TFolderId{after.st_dev, after.st_ino}, after.st_size, hash);
    }
  };
  hashSome(std::chrono::milliseconds(2000));
  ready_.store(true);
  const auto wanted = [&](const std::string& path) {
    const std::string name = ExtractFileName(path);
    return !name.empty() && name[0] != '.' && IsReadablePictureName(name) && !IsWrittenName(path) && !IsNameClaimed(path);
  };
  bool overflowTold = false;
  bool limitReached = false;  // a folder made later could not be watched: scanning from then on
  std::vector<TWatchEvent> events;
  while (!Stopping()) {
    events.clear();
    if (!watch.Wait(kPollMs, events)) break;
    TNameBatch batch;
    const auto name = [&](const std::string& path) {
      TFileMark mark;
      if (!MarkOf(path, mark) || named[path] == mark) return;
      named[path] = mark;
      struct stat info {};
      if (stat(path.c_str(), &info) == 0) {
        const TFolderId id{info.st_dev, info.st_ino};
        const std::pair<int64_t, uint64_t> content{info.st_size, ContentHash(path)};
        const auto before = pictures.find(id);
        if (before != pictures.end() && before->second == content) return;  // nothing new but time or name
        pictures[id] = content;
      }
      batch.Names.push_back(path);
    };
    const auto now = std::chrono::steady_clock::now();
    bool overflow = false;
    for (const TWatchEvent& event : events) {
      if (event.Kind == wkOverflow) {
        overflow = true;
        continue;
      }
      const std::string fileName = ExtractFileName(event.Path);
      if (fileName.empty() || fileName[0] == '.') continue;
      if (event.Kind == wkFolder) {
        if (subfolders_ && fileName != skip_.SkipFolderName && !add(event.Path, true, false)) limitReached = true;
        continue;
      }
      TFileMark mark;
      if (wanted(event.Path) && MarkOf(event.Path, mark)) pending[event.Path] = {mark, now};
    }
    // Files found in a folder just made: they may still be being written, so they settle too.
    for (const std::string& path : arrived) {
      TFileMark mark;
      if (wanted(path) && MarkOf(path, mark) && named[path] != mark && pending.count(path) == 0) pending[path] = {mark, now};
    }
    arrived.clear();
    if (limitReached) {
      // What is pending is named by the scans once unchanged; nothing waits for an event.
      if (OnFallback) Synchronize([this] { OnFallback(); });
      std::map<std::string, TFileMark> seen;
      for (const auto& [path, wait] : pending) seen[path] = wait.Mark;
      for (const std::string& path : arrived) MarkOf(path, seen[path]);
      scanForever(std::move(seen));
      return;
    }
    if (overflow) {
      // Events were lost: every picture of the tree is looked at again, and what was named and
      // has not changed since is passed over.
      if (!overflowTold && OnOverflow) Synchronize([this] { OnOverflow(); });
      overflowTold = true;
      // Folders made meanwhile were not told of either: they are watched now.
      if (subfolders_ && !add(folder_, true, true)) limitReached = true;
      for (const std::string& path : ExpandPicturePaths({folder_}, walk)) {
        TFileMark mark;
        if (wanted(path) && MarkOf(path, mark) && named[path] != mark && pending.count(path) == 0)
          pending[path] = {mark, now};
      }
    }
    for (auto it = pending.begin(); it != pending.end();) {
      const std::string path = it->first;
      TFileMark mark;
      if (!MarkOf(path, mark)) {
        it = pending.erase(it);
        continue;
      }
      if (mark != it->second.Mark) {
        it->second = {mark, now};
        ++it;
        continue;
      }
      if (now - it->second.Since < std::chrono::milliseconds(SettleMs)) {
        ++it;
        continue;
      }
      it = pending.erase(it);
      if (wanted(path)) name(path);
    }
    Deliver(std::move(batch));
    hashSome(std::chrono::milliseconds(20));  // the start's pictures not hashed yet
  }
}

}  // namespace kavlo
