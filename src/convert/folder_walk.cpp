// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "picture/picture_files.h"

namespace kavlo {

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

void Walk(const std::string& folder, std::set<TFolderId>& walked, std::vector<std::string>& out) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (!walked.insert({st.st_dev, st.st_ino}).second) return;  // reached again through a link
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat entry {};
    if (stat(path.c_str(), &entry) != 0) continue;  // a broken link
    if (S_ISDIR(entry.st_mode)) {
      subfolders.push_back(path);
    } else if (S_ISREG(entry.st_mode) && IsReadablePictureName(name)) {
      out.push_back(path);
    }
  }
  for (const std::string& sub : subfolders) Walk(sub, walked, out);
}

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> PicturesInFolder(const std::string& folder) {
  std::set<TFolderId> walked;
  std::vector<std::string> out;
  Walk(folder, walked, out);
  return out;
}

std::vector<std::string> ExpandPicturePaths(const std::vector<std::string>& paths) {
  std::set<TFolderId> walked;  // shared: a folder given twice, or inside another, is walked once
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (IsFolder(path)) {
      Walk(path, walked, out);
    } else {
      out.push_back(path);
    }
  }
  return out;
}

}  // namespace kavlo
