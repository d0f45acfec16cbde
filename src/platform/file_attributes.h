// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Extended attributes of the user name space and folder locks, the few system calls that let an
// output carry its own record.
//  - Every function answers with an errno value: 0 done, ENODATA no such attribute, ENOTSUP the
//    file system holds no user attributes (FAT, exFAT, some network file systems).
//  - KAVLO_NO_USER_XATTR=1 in the environment makes every file system answer ENOTSUP, so the
//    fallback for such file systems can be run anywhere.
#include <string>

namespace kavlo {

// Sets attribute name (e.g. "user.kavlo.source") on the open file fd.
int SetFileAttribute(int fd, const char* name, const std::string& value);
// Reads attribute name of the file at path (a link is not followed: a link holds none of ours).
int GetFileAttribute(const std::string& path, const char* name, std::string& value);
// The environment switch above, read once.
bool UserAttributesRefused();

// An exclusive lock of a folder (flock on the folder itself, so nothing is added to it) that
// processes on this machine take around a short step; released on destruction. A file system
// without locks gives no lock and no error: the step then runs unlocked.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kavlo
