// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "settings/settings.h"

namespace kavlo {

namespace {

// Decides whether settings and profiles live beside the program or in a folder of the user's.
// PlacesFor asks KeepsFilesBeside about the program folder, takes the user folder from its
// argument or from UserConfigFolder, and fills a TPlaces with the result. It only computes paths;
// ForceFolder is what creates directories.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty, because a lone slash would turn it into the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UserConfigFolder() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return WithSlash(xdg) + "kavlo/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithSlash(home) + ".config/kavlo/";
  // Empty means no usable user folder, which makes PlacesFor stay beside the program.
  return {};
}

bool KeepsFilesBeside(const std::string& programFolder) {
  // Without a folder part the current directory is meant, and access() fails on an empty path.
  const std::string folder = programFolder.empty() ? std::string("./") : WithSlash(programFolder);
  if (::access(folder.c_str(), W_OK) != 0) return false;
  // Root may write /usr/bin, yet an installed tree is never the place for a user's files.
  return !FileExists(folder + "../share/applications/" KAVLO_APP_ID ".desktop");
}

TPlaces PlacesFor(const std::string& executablePath, const std::string& userFolder) {
  TPlaces places;
  places.ProgramFolder = ExtractFilePath(executablePath);
  const std::string besideSettings = SettingsFileNameFor(executablePath);
  const std::string user = userFolder.empty() ? UserConfigFolder() : WithSlash(userFolder);
  // Both conditions are needed: when the program folder is not writable but no user folder is
  // known, the files still go beside the program.
  places.Installed = !KeepsFilesBeside(places.ProgramFolder) && !user.empty();
  if (!places.Installed) {
    places.SettingsFile = besideSettings;
    places.ProfileFolders = {places.ProgramFolder};
    places.ProfileSaveFolder = places.ProgramFolder;
    return places;
  }
  places.SettingsFile = user + ExtractFileName(besideSettings);
  places.ProfileFolders = {places.ProgramFolder, user};
  places.ProfileSaveFolder = user;
  return places;
}

bool ForceFolder(const std::string& folder) {
  if (folder.empty() || IsFolder(folder)) return true;
  std::string path;
  size_t start = 0;
  while (start < folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    // Walks growing prefixes: "/a/b/" gives "", "/a" and "/a/b", and the empty one is skipped
    // below.
    path = folder.substr(0, slash);
    // EEXIST is tolerated because another process may create the folder between the check and
    // mkdir. A plain file of that name gives it too, so the final IsFolder decides.
    if (!path.empty() && !IsFolder(path) && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  return IsFolder(folder);
}

}  // namespace kavlo
