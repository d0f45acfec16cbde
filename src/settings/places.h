// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the settings file and the profiles live.
// - A copy run from a folder it can write keeps everything beside itself: the settings file is
//   the executable's path with ".ini", profiles are listed from and saved to its folder, and
//   the manifest is written there.
// - An installed program (its folder cannot be written, or it sits in an installed tree: its
//   folder's parent holds share/applications/<application id>.desktop, as under /usr even for
//   root) keeps the settings file and new profiles in the user's folder,
//   $XDG_CONFIG_HOME/kavlo/ (~/.config/kavlo/ when the variable is unset or not absolute),
//   lists profiles from both folders, and writes no manifest.
#include <string>
#include <vector>

namespace kavlo {

struct TPlaces {
  bool Installed = false;
  std::string ProgramFolder;               // with its trailing '/'
  std::string SettingsFile;
  std::vector<std::string> ProfileFolders;  // each with its trailing '/', listed in this order
  std::string ProfileSaveFolder;            // where the profile save dialog starts
};

// The user's folder from the environment, with its trailing '/'; "" when neither
// XDG_CONFIG_HOME nor HOME tells one.
std::string UserConfigFolder();

// True when a copy in folder keeps its files beside itself (see above).
bool KeepsFilesBeside(const std::string& programFolder);

// The places for an executable; userFolder "" means UserConfigFolder().
TPlaces PlacesFor(const std::string& executablePath, const std::string& userFolder = {});

// Creates folder and its missing parents (as 0700, the way XDG folders are made); true when it
// exists afterwards.
bool ForceFolder(const std::string& folder);

}  // namespace kavlo
