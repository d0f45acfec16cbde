// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures inside folders, for the list of a run: a folder given where files are expected.
//
//  - Only names whose extension the program reads (IsReadablePictureName) are taken.
//  - Per folder, its pictures in name order (bytes compared), then its subfolders in name order.
//  - Entries whose name starts with '.' (hidden files and folders) are skipped; the folder
//    given itself is walked whatever its name.
//  - Links are followed, but a folder already walked (same device and inode) is never walked
//    again, so a link loop ends; a broken link or an unreadable folder is passed over.
#include <string>
#include <vector>

namespace kavlo {

// True when path names a folder (or a link to one).
bool IsFolder(const std::string& path);
// The pictures in folder and all its subfolders, as paths that begin with folder (with one '/'
// between folder and the rest).
std::vector<std::string> PicturesInFolder(const std::string& folder);
// The one way a front end turns paths it was given into list entries: a folder becomes the
// pictures inside it, anything else stays as it is, in the order given.
std::vector<std::string> ExpandPicturePaths(const std::vector<std::string>& paths);

}  // namespace kavlo
