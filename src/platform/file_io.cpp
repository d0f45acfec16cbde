// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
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
    shared_ = std::move(other.shared_);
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
  shared_.reset();
  block_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

namespace {
thread_local THeldFile* currentHold = nullptr;
}  // namespace

THeldFile::THeldFile(const std::string& path) : path_(path), previous_(currentHold) {
  const int error = LastFileError();
  try {
    bytes_ = std::make_shared<const TFileBytes>(ReadWholeFile(path));
  } catch (const std::exception&) {
    // Not held: every reader meets the failure itself, and tells it as it always has.
  }
  SetLastFileError(error);
  currentHold = this;
}

THeldFile::~THeldFile() { currentHold = previous_; }

bool THeldFile::Answer(const std::string& path, TFileBytes& bytes) {
  const THeldFile* hold = currentHold;
  if (hold == nullptr || !hold->bytes_ || hold->path_ != path) return false;
  bytes = TFileBytes();
  bytes.shared_ = hold->bytes_;
  bytes.data_ = const_cast<uint8_t*>(hold->bytes_->data());
  bytes.size_ = hold->bytes_->size();
  return true;
}

TFileBytes ReadWholeFile(const std::string& path) {
  if (TFileBytes held; THeldFile::Answer(path, held)) return held;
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

thread_local TPlacePolicy* currentPolicy = nullptr;

// The named temporary files being written, in fixed slots a signal handler can read without
// taking a lock or allocating: 0 free, 1 being filled, 2 holding a path.
constexpr int kTempSlots = 64;
constexpr size_t kTempPathBytes = 4096;
struct TTempSlot {
  std::atomic<int> state{0};
  char path[kTempPathBytes];
};
TTempSlot tempSlots[kTempSlots];

int RegisterTemp(const std::string& path) {
  if (path.size() >= kTempPathBytes) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (!tempSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
    tempSlots[i].state.store(2);
    return i;
  }
  return -1;  // more writers at once than slots: this one is not cleaned up on a stop
}

void UnregisterTemp(int slot) {
  if (slot >= 0) tempSlots[slot].state.store(0);
}

uint32_t Fnv32(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string FirstLine(const char* path) {
  std::string line;
  if (FILE* file = std::fopen(path, "re")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, file)) line = buffer;
    std::fclose(file);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// Who owns a temporary file: the host (its name and machine id), its boot, its PID name space
// and the process. A PID alone means nothing to a task on another host or in another container.
struct TTempOwner {
  std::string Host, Boot, Space;
  pid_t Pid = 0;
};

const TTempOwner& ThisOwner() {
  static const TTempOwner owner = [] {
    TTempOwner o;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    o.Host = Hex8(Fnv32(std::string(host) + "\n" + FirstLine("/etc/machine-id")));
    o.Boot = Hex8(Fnv32(FirstLine("/proc/sys/kernel/random/boot_id")));
    char space[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", space, sizeof space - 1);
    o.Space = Hex8(Fnv32(n > 0 ? std::string(space, static_cast<size_t>(n)) : std::string()));
    return o;
  }();
  return owner;
}

bool IsHex8(const std::string& text) {
  if (text.size() != 8) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The owner of a name ".NAME.HOST.BOOT.SPACE.PID-N.tmp"; false when the name is not one of ours.
bool TempOwner(const std::string& name, TTempOwner& owner) {
  static const std::string kTail = ".tmp";
  if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  std::string stem = name.substr(0, name.size() - kTail.size());
  std::string parts[4];
  for (int i = 3; i >= 0; --i) {
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    parts[i] = stem.substr(dot + 1);
    stem.resize(dot);
  }
  if (!IsHex8(parts[0]) || !IsHex8(parts[1]) || !IsHex8(parts[2])) return false;
  const std::string& tail = parts[3];
  const size_t dash = tail.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 9 || dash + 1 >= tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
  owner.Host = parts[0];
  owner.Boot = parts[1];
  owner.Space = parts[2];
  owner.Pid = static_cast<pid_t>(std::stol(tail.substr(0, dash)));
  return owner.Pid > 0;
}

// The owner is gone for certain: this host booted since, or it is a process of this boot and
// PID name space that no longer exists. Another host's or container's file is never touched.
bool OwnerGone(const TTempOwner& owner) {
  const TTempOwner& self = ThisOwner();
  if (owner.Host != self.Host) return false;
  if (owner.Boot != self.Boot) return true;
  if (owner.Space != self.Space || owner.Pid == ::getpid()) return false;
  return ::kill(owner.Pid, 0) != 0 && errno == ESRCH;
}

// renameat2 with RENAME_NOREPLACE; -1 with errno EINVAL/ENOSYS where it is not available.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */));
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

TPlacePolicy::TPlacePolicy(bool noReplace, std::function<bool(int, const struct stat&)> beforePlace)
    : NoReplace(noReplace), BeforePlace(std::move(beforePlace)), previous_(currentPolicy) {
  currentPolicy = this;
}

TPlacePolicy::~TPlacePolicy() { currentPolicy = previous_; }

void RemoveTemporaryFiles() {
  for (TTempSlot& slot : tempSlots)
    if (slot.state.load() == 2) ::unlink(slot.path);
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
  static std::mutex mutex;
  // The spelling is part of the key: a folder removed and made again may get the inode back.
  static std::set<std::tuple<dev_t, ino_t, std::string>> seen;
  const std::string dirName = folder.empty() ? "." : folder;
  struct stat st {};
  if (::stat(dirName.c_str(), &st) != 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!seen.insert({st.st_dev, st.st_ino, dirName}).second) return;
  }
  DIR* dir = ::opendir(dirName.c_str());
  if (dir == nullptr) return;
  const std::string prefix = dirName.back() == '/' ? dirName : dirName + "/";
  while (const dirent* entry = ::readdir(dir)) {
    TTempOwner owner;
    if (TempOwner(entry->d_name, owner) && OwnerGone(owner)) ::unlink((prefix + entry->d_name).c_str());
  }
  ::closedir(dir);
}

TSafeFileWriter::TSafeFileWriter(const std::string& target) : target_(target) { OpenFile(); }

void TSafeFileWriter::OpenFile() {
  const std::string& target = target_;
  const std::string cannotCreate = FormatMessage("Cannot create file %s", target);
  auto refuse = [&](int error) {
    SetLastFileError(error);
    throw Exception(cannotCreate);
  };
  IgnoreFileSizeSignal();
  if (ExtractFileName(target).empty()) refuse(EISDIR);
  noReplace_ = currentPolicy != nullptr && currentPolicy->NoReplace;
  struct stat st {};
  mode_t mode = 0666;
  if (noReplace_ && ::lstat(target.c_str(), &st) == 0) refuse(EEXIST);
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
  if (fd_ < 0 && !CreateTemp()) refuse(errno);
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

TSafeFileWriter::TSafeFileWriter(const std::string& target, std::string* memory) : target_(target), memory_(memory) {
  if (memory_ == nullptr) {
    OpenFile();
    return;
  }
  memory_->clear();
  cookie_io_functions_t io {};
  io.write = &TSafeFileWriter::WriteToFile;
  file_ = ::fopencookie(this, "wb", io);
  if (!file_) throw Exception("Stream write error");
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

TSafeFileWriter::~TSafeFileWriter() {
  if (!committed_) Discard();
}

bool TSafeFileWriter::MakeTemp(const std::function<bool(const char*)>& make) {
  RemoveStaleTemporaryFiles(folder_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempName();
    // Listed before it exists, so a stop never misses it.
    tempSlot_ = RegisterTemp(temp_);
    if (make(temp_.c_str())) return true;
    const int error = errno;
    UnregisterTemp(tempSlot_);
    tempSlot_ = -1;
    temp_.clear();
    errno = error;
    if (error != EEXIST) return false;
  }
  return false;
}

bool TSafeFileWriter::CreateTemp() {
  return MakeTemp([this](const char* name) {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
}

void TSafeFileWriter::DropTemp() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  UnregisterTemp(tempSlot_);
  tempSlot_ = -1;
  temp_.clear();
}

std::string TSafeFileWriter::TempName() const { return TemporaryFileName(folder_, ExtractFileName(target_)); }

std::string TemporaryFileName(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  std::string stem = name;
  if (stem.size() > 180) stem.resize(180);
  const TTempOwner& owner = ThisOwner();
  return folder + "." + stem + "." + owner.Host + "." + owner.Boot + "." + owner.Space + "." +
         std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

ssize_t TSafeFileWriter::WriteToFile(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<TSafeFileWriter*>(cookie);
  if (self->memory_ != nullptr) {
    self->memory_->append(data, size);
    return static_cast<ssize_t>(size);
  }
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
  DropTemp();
  if (memory_ != nullptr) memory_->clear();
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
      // The name appeared in the meantime: replaced only when replacing was not ruled out.
      if (errno != EEXIST || noReplace_) return false;
    }
    // A link cannot replace a name: link under a temporary name, then rename that over the target.
    if (!MakeTemp([&self](const char* name) {
          return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        }))
      return false;
  }
  return MoveTempToTarget(noReplace_);
}

bool TSafeFileWriter::MoveTempToTarget(bool noReplace) {
  if (noReplace) {
    int done = RenameNoReplace(temp_.c_str(), target_.c_str());
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No such rename here: a second link fails on an existing name just the same.
      done = ::link(temp_.c_str(), target_.c_str());
      if (done == 0) {
        DropTemp();
        return true;
      }
      if (errno == EEXIST) return false;
      // Neither (vfat keeps no links): the best left is a look just before the rename.
      struct stat st {};
      if (::lstat(target_.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
      }
      done = ::rename(temp_.c_str(), target_.c_str());
    }
    if (done != 0) return false;
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return false;
  }
  UnregisterTemp(tempSlot_);
  tempSlot_ = -1;
  temp_.clear();
  return true;
}

void TSafeFileWriter::Commit() {
  if (!file_ || committed_) throw Exception("Stream write error");
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && writeError_ == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (memory_ != nullptr) {
    if (!ok) throw Exception("Stream write error");
    committed_ = true;
    return;
  }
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
  if (currentPolicy != nullptr && currentPolicy->BeforePlace) {
    struct stat st {};
    errno = 0;
    if (::fstat(fd_, &st) != 0 || !currentPolicy->BeforePlace(fd_, st)) {
      const int error = errno != 0 ? errno : EIO;
      Discard();
      SetLastFileError(error);
      throw Exception(FormatMessage("Cannot create file %s", target_));
    }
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
