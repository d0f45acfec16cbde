// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/exception.h"
#include "platform/paths.h"

namespace kavlo {

namespace {
constexpr size_t kStreamBuffer = 1 << 20;
constexpr size_t kHugePage = size_t{2} << 20;
thread_local int lastFileError = 0;
}  // namespace

int LastFileError() { return lastFileError; }
void SetLastFileError(int error) { lastFileError = error; }

TFileBytes::~TFileBytes() { Release(); }

TFileBytes::TFileBytes(TFileBytes&& other) noexcept { *this = std::move(other); }

TFileBytes& TFileBytes::operator=(TFileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    block_ = std::exchange(other.block_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void TFileBytes::Release() noexcept {
  if (mapped_) ::munmap(block_, mapped_);
  else std::free(block_);
  block_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

TFileBytes ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastFileError(errno);
    throw Exception(FormatMessage("Cannot open file %s", path));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastFileError(S_ISDIR(st.st_mode) ? EISDIR : 0);
    ::close(fd);
    throw Exception(FormatMessage("Cannot open file %s", path));
  }
  TFileBytes bytes;
  const size_t want = static_cast<size_t>(st.st_size);
  if (want >= kHugePage) {
    bytes.mapped_ = want + kHugePage;  // room to start on a huge-page boundary
    void* map = ::mmap(nullptr, bytes.mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      bytes.mapped_ = 0;
      ::close(fd);
      throw Exception("Not enough memory");
    }
    bytes.block_ = map;
    const auto base = reinterpret_cast<uintptr_t>(map);
    bytes.data_ = reinterpret_cast<uint8_t*>((base + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1));
    ::madvise(bytes.data_, (want / kHugePage) * kHugePage, MADV_HUGEPAGE);
  } else if (want > 0) {
    bytes.block_ = std::malloc(want);
    if (!bytes.block_) {
      ::close(fd);
      throw Exception("Not enough memory");
    }
    bytes.data_ = static_cast<uint8_t*>(bytes.block_);
  }
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, bytes.data_ + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastFileError(errno);
      ::close(fd);
      throw Exception("Stream read error");
    }
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.size_ = got;
  return bytes;
}

namespace {

// A failed O_TMPFILE open that means "this file system (or kernel) has no unnamed files".
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// An unnamed file gets its name through its /proc link, so without /proc it cannot get one.
bool ProcFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A write beyond the file-size limit must fail that file (EFBIG) rather than end the process,
// which SIGXFSZ does by default. A handler someone installed on purpose is left alone.
void IgnoreFileSizeSignal() {
  static const bool done = [] {
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& target) : target_(target) {
  const std::string cannotCreate = FormatMessage("Cannot create file %s", target);
  auto refuse = [&](int error) {
    SetLastFileError(error);
    throw Exception(cannotCreate);
  };
  IgnoreFileSizeSignal();
  if (ExtractFileName(target).empty()) refuse(EISDIR);
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) refuse(S_ISDIR(st.st_mode) ? EISDIR : 0);
    if ((st.st_mode & 0222) == 0) refuse(EACCES);
    mode = st.st_mode & 07777;
    replacing_ = true;
  }
  folder_ = ExtractFilePath(target);
  if (folder_.empty()) folder_ = "./";

  if (ProcFdAvailable()) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) unnamed_ = true;
    else if (!NoUnnamedFiles(errno)) refuse(errno);
  }
  if (fd_ < 0) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temp_ = TempName();
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      temp_.clear();
      refuse(errno);
    }
  }
  // Created files take the umask; a replaced one keeps exactly the bits it had.
  if (replacing_ && ::fchmod(fd_, mode) != 0) {
    const int error = errno;
    Discard();
    refuse(error);
  }
  cookie_io_functions_t io {};
  io.write = &TSafeFileWriter::WriteToFile;
  file_ = ::fopencookie(this, "wb", io);
  if (!file_) {
    const int error = errno;
    Discard();
    refuse(error);
  }
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

TSafeFileWriter::~TSafeFileWriter() {
  if (!committed_) Discard();
}

std::string TSafeFileWriter::TempName() const {
  static std::atomic<unsigned> counter{0};
  std::string name = ExtractFileName(target_);
  if (name.size() > 200) name.resize(200);
  return folder_ + "." + name + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

ssize_t TSafeFileWriter::WriteToFile(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<TSafeFileWriter*>(cookie);
  if (self->fd_ < 0) return static_cast<ssize_t>(size);  // discarding: the bytes go nowhere
  size_t done = 0;
  while (done < size && self->writeError_ == 0) {
    const ssize_t n = ::write(self->fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->writeError_ = n < 0 ? errno : EIO;
      SetLastFileError(self->writeError_);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Fewer bytes than given mark the stream's error.
  return static_cast<ssize_t>(done);
}

void TSafeFileWriter::Discard() {
  const int fd = fd_;
  fd_ = -1;  // anything still buffered is dropped, not written
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (fd >= 0) ::close(fd);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool TSafeFileWriter::Write(const void* data, size_t size) {
  if (!file_) return false;
  return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

bool TSafeFileWriter::PlaceFile() {
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replacing_) {
      // A new file is linked straight under its name, so no other name ever exists.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      if (errno != EEXIST) return false;
      // The name appeared in the meantime: replace it like any existing file.
    }
    // A link cannot replace a name: link under a temporary name, then rename that over the target.
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      temp_ = TempName();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      temp_.clear();
      if (errno != EEXIST) return false;
    }
    if (temp_.empty()) return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

void TSafeFileWriter::Commit() {
  if (!file_ || committed_) throw Exception("Stream write error");
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && writeError_ == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  // The data of a replacement reaches the disk before its name does.
  if (ok && replacing_ && ::fsync(fd_) != 0) {
    writeError_ = errno;
    ok = false;
  }
  if (!ok) {
    SetLastFileError(writeError_ ? writeError_ : EIO);
    Discard();
    throw Exception("Stream write error");
  }
  if (!PlaceFile()) {
    const int error = errno;
    Discard();
    SetLastFileError(error);
    throw Exception(FormatMessage("Cannot create file %s", target_));
  }
  ::close(fd_);
  fd_ = -1;
  if (replacing_) {
    // ... and the folder's new entry after it. The file is in place; a failure here changes nothing.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  committed_ = true;
}

}  // namespace kavlo
