// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/profile_names.h"

#include "convert/folder_walk.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "settings/places.h"
#include "settings/profiles.h"

namespace kavlo::cli {

// Resolves a --profile value to a file or to the built-in choices. An existing file wins, even one
// called "Default"; after that, only a plain name without a slash is looked up, and the first
// folder holding it decides. path is set only when the result is File.
TProfileKind ResolveProfile(const std::string& value, bool byName, std::string& path) {
  if (FileExists(value) && !IsFolder(value)) {
    path = value;
    return TProfileKind::File;
  }
  if (!byName || value.empty() || value.find('/') != std::string::npos) return TProfileKind::Missing;
  if (value == "Default") return TProfileKind::Default;
  // "web" becomes "web.pfl" and "web.pfl" stays; a bare ".pfl" is too short to count as having the
  // ending.
  const std::string file = value.size() > 4 && value.compare(value.size() - 4, 4, ".pfl") == 0 ? value : value + ".pfl";
  // The window's list: the program's folder first, then the user's.
  for (const std::string& folder : PlacesFor(ExecutablePath()).ProfileFolders) {
    for (const std::string& name : ListProfileFiles(folder)) {
      if (name == file) {
        path = folder + name;
        return TProfileKind::File;
      }
    }
  }
  return TProfileKind::Missing;
}

}  // namespace kavlo::cli
