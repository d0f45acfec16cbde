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
// "Skip existing" for source, whose output path (before the prefix) is outputPath: true, with
// the output found in existing, when
//  - the journal of the output folder (convert/done_journal.h) says an earlier run converted
//    this source to this format and that output is still there, under whatever name the prefix
//    gave it; or
//  - the name the save-time rules make of outputPath exists and is no output the journal lists
//    (an output made by hand or before journals), and no file of this run is writing it or has
//    written it.
// So a rerun after a stop at any moment converts exactly the sources not finished, whatever
// names the prefix gave, and two sources of one run that meet in one name both convert.
bool ConvertedEarlier(const std::string& source, const std::string& outputPath, std::string& existing);
// Why an output could not be written into folder, known before any picture is read: the
// folder, or a parent to be made, is not a folder or may not be written (an errno value); 0
// when nothing is seen against it.
int OutputFolderProblem(const std::string& folder);
// Longest file name the system takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The absolute, normalised folder of path is base or below it (links not resolved, as the
// mirrored tree compares them).
bool IsBelowFolder(const std::string& path, const std::string& base);

}  // namespace kavlo
