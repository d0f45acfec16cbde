// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/profiles.h"

#include <dirent.h>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

const char* const kSection = "Profile";

// "*.pfl" as the original platform matched it: the ending compared without regard to case.
bool IsProfileName(const std::string& name) {
  return name.size() >= 4 && UpperCaseAscii(name.substr(name.size() - 4)) == ".PFL";
}

}  // namespace

void LoadProfile(const std::string& fileName, TProfile& profile, const TProfile& defaults) {
  // Read into a fresh record so that profile may be the very object defaults refers to.
  TProfile loaded;
  TIniFile ini(fileName);
  loaded.Format = ini.ReadInteger(kSection, "Format", defaults.Format);
  loaded.JPGQuality = ini.ReadInteger(kSection, "JPGQuality", defaults.JPGQuality);
  loaded.Operation = ini.ReadInteger(kSection, "Operation", defaults.Operation);
  loaded.Smooth = ini.ReadInteger(kSection, "Smooth", defaults.Smooth);
  loaded.Width = ini.ReadString(kSection, "Width", defaults.Width);
  loaded.Height = ini.ReadString(kSection, "Height", defaults.Height);
  profile = std::move(loaded);
}

void SaveProfile(const std::string& fileName, const TProfile& profile) {
  TIniFile ini(fileName);
  ini.WriteInteger(kSection, "Format", profile.Format);
  ini.WriteInteger(kSection, "JPGQuality", profile.JPGQuality);
  ini.WriteInteger(kSection, "Operation", profile.Operation);
  ini.WriteInteger(kSection, "Smooth", profile.Smooth);
  ini.WriteString(kSection, "Width", profile.Width);
  ini.WriteString(kSection, "Height", profile.Height);
}

std::vector<std::string> ListProfileFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::string dirName = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(dirName.c_str());
  if (!dir) return names;
  // Every kind of entry is listed (hidden files and folders too), in the directory's own order.
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (IsProfileName(name)) names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

}  // namespace kavlo
