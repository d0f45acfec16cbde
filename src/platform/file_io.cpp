#include "platform/file_io.h"

#include <fcntl.h>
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
}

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
  if (fd < 0) throw Exception(FormatMessage("Cannot open file %s", path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

TSafeFileWriter::TSafeFileWriter(const std::string& target) : target_(target) {
  const std::string cannotCreate = FormatMessage("Cannot create file %s", target);
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) throw Exception(cannotCreate);
    mode = st.st_mode & 07777;
  }
  std::string folder = ExtractFilePath(target);
  std::string name = ExtractFileName(target);
  if (name.empty()) throw Exception(cannotCreate);
  if (name.size() > 200) name.resize(200);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      ::unlink(temp_.c_str());
      break;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    return;
  }
  temp_.clear();
  throw Exception(cannotCreate);
}

TSafeFileWriter::~TSafeFileWriter() {
  if (!committed_) Discard();
}

void TSafeFileWriter::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool TSafeFileWriter::Write(const void* data, size_t size) {
  if (!file_) return false;
  return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

void TSafeFileWriter::Commit() {
  if (!file_ || committed_) throw Exception("Stream write error");
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (!ok) {
    Discard();
    throw Exception("Stream write error");
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Discard();
    throw Exception(FormatMessage("Cannot create file %s", target_));
  }
  temp_.clear();
  committed_ = true;
}

}  // namespace kavlo
