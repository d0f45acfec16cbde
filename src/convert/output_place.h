// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an output goes: the folder its name is formed in, before the prefix and the name rules,
// which then work there exactly as they do beside the source.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/extras.h"

namespace kavlo {

enum TOutputPlace : int32_t {
  olBesideSource = 0,  // the converter's own place: the source's folder
  olSubfolder = 1,     // a subfolder of the source's folder (OutputSubfolder)
  olFolder = 2,        // one folder for every output (OutputFolder), flat
  olTree = 3,          // OutputFolder, mirroring the sources' folders below TreeBase
};

// The folder an output of source goes to, ending in '/' ("" for a bare relative name beside
// its source). With olTree, a source that is not below the base goes flat into OutputFolder;
// folders are compared as absolute, normalised paths, links not resolved. An empty subfolder
// or folder name means beside the source.
std::string OutputFolderFor(const std::string& source, const TExtras& extras);
// The output path of source for the format index, before the prefix and the name rules.
std::string OutputPathFor(const std::string& source, int32_t formatIndex, const TExtras& extras);
// The deepest folder that holds every source (absolute, normalised, ending in '/'); "/" when
// they share nothing else, "" for no sources.
std::string CommonFolderOf(const std::vector<std::string>& sources);
// The extras a run's workers use: with olTree and no TreeBase, the base becomes the deepest
// folder common to the run's sources.
TExtras ResolveOutputPlace(const TExtras& extras, const std::vector<std::string>& sources);
// Makes folder and its parents as needed; 0 when it exists afterwards, else the system's error
// number.
int MakeFolders(const std::string& folder);
// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int error);
// "Skip existing": the output path's name after the save-time rules (what an empty prefix
// would write) existed before the run: it exists, and no file of this run is writing it or has
// written it. So a run that is repeated skips what the first one made, while two sources of one
// run that meet in one name both convert (the prefix rule parts them).
bool OutputExisted(const std::string& outputPath);

}  // namespace kavlo
