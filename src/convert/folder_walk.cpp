// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "picture/picture_files.h"

namespace kavlo {

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

void Walk(const std::string& folder, std::set<TFolderId>& walked, std::vector<std::string>& out,
          const TWalkOptions& options) {
  auto fail = [&](int error) {
    if (options.Failures) options.Failures->push_back({folder, error});
  };
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return;
  if (!walked.insert({st.st_dev, st.st_ino}).second) return;  // reached again through a link (or skipped)
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return fail(errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int readError = errno;
  closedir(dir);
  // A folder read part-way is a failure all the same: its pictures are not all in the list.
  if (readError != 0) fail(readError);
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> subfolders;
  bool denied = false;
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat entry {};
    if (stat(path.c_str(), &entry) != 0) {
      const int error = errno;
      // Only a name that leads nowhere is a broken link; an entry that cannot be looked at
      // (a folder listed but not entered, a link loop, a failing disk) is a failure.
      if (error == ENOENT) continue;
      if (error == EACCES) {
        // The folder may be listed but not entered: said once, for the folder.
        if (!denied && options.Failures) options.Failures->push_back({folder, error});
        denied = true;
      } else if (options.Failures) {
        options.Failures->push_back({path, error});
      }
      continue;
    }
    if (S_ISDIR(entry.st_mode)) {
      if (name != options.SkipFolderName && options.Subfolders) subfolders.push_back(path);
    } else if (S_ISREG(entry.st_mode) && IsReadablePictureName(name)) {
      out.push_back(path);
    }
  }
  for (const std::string& sub : subfolders) Walk(sub, walked, out, options);
}

// The output folder counts as walked already, so neither it nor anything below it is listed.
std::set<TFolderId> Skipped(const TWalkOptions& options) {
  std::set<TFolderId> walked;
  struct stat st {};
  if (!options.SkipFolder.empty() && stat(options.SkipFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    walked.insert({st.st_dev, st.st_ino});
  return walked;
}

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> PicturesInFolder(const std::string& folder) {
  std::set<TFolderId> walked;
  std::vector<std::string> out;
  Walk(folder, walked, out, TWalkOptions{});
  return out;
}

std::vector<std::string> ExpandPicturePaths(const std::vector<std::string>& paths, const TWalkOptions& options) {
  // Shared: a folder given twice, or inside another, is walked once.
  std::set<TFolderId> walked = Skipped(options);
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (IsFolder(path)) {
      Walk(path, walked, out, options);
    } else {
      out.push_back(path);
    }
  }
  return out;
}

}  // namespace kavlo
