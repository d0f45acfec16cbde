// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kavlo {

// Both functions set the modification time by path through utimensat, and a false result leaves
// errno from the call that failed.
bool CopyModificationTime(const std::string& source, const std::string& target) {
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) return false;
  // utimensat takes the access time first; UTIME_OMIT there leaves it alone.
  const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  return utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
}

bool SetModificationTime(const std::string& target, int64_t seconds, int32_t nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  return utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
}

}  // namespace kavlo
