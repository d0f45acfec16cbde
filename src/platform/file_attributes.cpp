// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kavlo {

namespace {

// The attribute errors that mean "not here at all" are folded into ENOTSUP.
int Folded(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ? ENOTSUP : error; }

}  // namespace

bool UserAttributesRefused() {
  static const bool refused = [] {
    const char* value = std::getenv("KAVLO_NO_USER_XATTR");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return refused;
}

int SetFileAttribute(int fd, const char* name, const std::string& value) {
  if (UserAttributesRefused()) return ENOTSUP;
  return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0 ? 0 : Folded(errno);
}

int GetFileAttribute(const std::string& path, const char* name, std::string& value) {
  if (UserAttributesRefused()) return ENOTSUP;
  char buffer[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) {
    // Longer than any value of ours: present, but not ours.
    if (errno == ERANGE) {
      value.clear();
      return 0;
    }
    // A link may hold no user attributes at all (EPERM): it holds none of ours.
    return errno == EPERM ? ENODATA : Folded(errno);
  }
  value.assign(buffer, static_cast<size_t>(n));
  return 0;
}

TFolderLock::TFolderLock(const std::string& folder) {
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
}

}  // namespace kavlo
