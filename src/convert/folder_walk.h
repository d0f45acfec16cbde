// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures inside folders, for the list of a run: a folder given where files are expected.
//
//  - Only names whose extension the program reads (IsReadablePictureName) are taken.
//  - Per folder, its pictures in name order (bytes compared), then its subfolders in name order.
//  - Entries whose name starts with '.' (hidden files and folders) are skipped; the folder
//    given itself is walked whatever its name.
//  - Links are followed, but a folder already walked (same device and inode) is never walked
//    again, so a link loop ends; a broken link (a name that leads nowhere, ENOENT) is passed over.
//  - A folder that cannot be read, or listed but not entered, is named in the failures (with the
//    system's reason) when the caller asks for them; so is an entry that cannot be looked at for
//    another reason (a link that loops, ELOOP; a failing disk, EIO).
//  - A run's own output folders are not walked: subfolders of the subfolder name, and the one
//    output folder (by device and inode) with everything below it.
#include <string>
#include <vector>

namespace kavlo {

struct TFolderFailure {
  std::string Folder;
  int Error = 0;  // errno
};

struct TWalkOptions {
  std::string SkipFolderName;  // subfolders of this name are passed over ("" for none)
  std::string SkipFolder;      // this folder is passed over, wherever it is met ("" for none)
  std::vector<TFolderFailure>* Failures = nullptr;
  bool Subfolders = true;      // false: only the pictures directly in a folder given
};

// True when path names a folder (or a link to one).
bool IsFolder(const std::string& path);
// The pictures in folder and all its subfolders, as paths that begin with folder (with one '/'
// between folder and the rest).
std::vector<std::string> PicturesInFolder(const std::string& folder);
// The one way a front end turns paths it was given into list entries: a folder becomes the
// pictures inside it, anything else stays as it is, in the order given.
std::vector<std::string> ExpandPicturePaths(const std::vector<std::string>& paths,
                                            const TWalkOptions& options = {});

}  // namespace kavlo
