// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/done_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "convert/output_names.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// FNV-1a, 64 bits, from a given start: two starts give the 128 bits of an identity.
uint64_t Fnv(const std::string& text, uint64_t hash) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex(uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kHex[value & 15];
  return text;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool IsHash(const std::string& text, size_t length) {
  if (text.size() != length) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool IsExtension(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '/') return false;
  return true;
}

bool Number(const std::string& text, uint64_t& value) {
  // 20 digits is the length of the largest uint64_t.
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

struct TJournalLine {
  TOutputRecord Record;
  uint64_t Size = 0;
};

// A folder's journal as far as it has been read: lines are only ever appended, so each
// decision reads what came since.
struct TFolderJournal {
  ino_t Inode = 0;
  off_t Offset = 0;
  std::multimap<std::string, TJournalLine> byName;  // by JournalNameHash
};

std::mutex journalsMutex;
std::map<std::string, TFolderJournal>& Journals() {
  static std::map<std::string, TFolderJournal> journals;
  return journals;
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() ? std::string("./") : folder.back() == '/' ? folder : folder + "/";
}

std::string JournalPath(const std::string& folder) { return WithSlash(folder) + kJournalName; }

bool ParseJournalLine(const std::string& line, std::string& nameHash, TJournalLine& entry) {
  const std::vector<std::string> fields = Fields(line);
  if (fields.size() != 5 || fields[0] != "2" || !IsHash(fields[1], 32) || !IsExtension(fields[2]) ||
      !IsHash(fields[3], 16) || !Number(fields[4], entry.Size))
    return false;
  entry.Record.Source = fields[1];
  entry.Record.Extension = fields[2];
  nameHash = fields[3];
  return true;
}

// Brings journal up to date with the file (the caller holds journalsMutex).
void Refresh(const std::string& folder, TFolderJournal& journal) {
  const int fd = ::open(JournalPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    journal = TFolderJournal();
    return;
  }
  // A writer appends a whole line under the exclusive lock; readers never see half of one.
  ::flock(fd, LOCK_SH);
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (st.st_ino != journal.Inode || st.st_size < journal.Offset) {
      journal = TFolderJournal();
      journal.Inode = st.st_ino;
    }
    if (st.st_size > journal.Offset) {
      std::string text(static_cast<size_t>(st.st_size - journal.Offset), '\0');
      const ssize_t n = ::pread(fd, text.data(), text.size(), journal.Offset);
      if (n > 0) {
        text.resize(static_cast<size_t>(n));
        // Only whole lines: a line being written (by a process without locks) is read next time.
        const size_t end = text.rfind('\n');
        if (end != std::string::npos) {
          size_t start = 0;
          while (start < end) {
            size_t stop = text.find('\n', start);
            std::string nameHash;
            TJournalLine entry;
            if (ParseJournalLine(text.substr(start, stop - start), nameHash, entry))
              journal.byName.emplace(std::move(nameHash), std::move(entry));
            start = stop + 1;
          }
          journal.Offset += static_cast<off_t>(end + 1);
        }
      }
    }
  }
  ::close(fd);
}

// The journal open at fd is still the one under path (another process may have put a new one
// in its place before this one got the lock).
bool StillTheJournal(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
         open.st_dev == named.st_dev;
}

// Opens the journal under path locked, as it is under the name now; -1 with errno when it cannot.
int OpenLocked(const std::string& path, int flags) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    if (StillTheJournal(fd, path)) return fd;
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

// Where a file cannot be written once it exists (FAT through FUSE refuses appending and any
// write to an old file): the journal is written anew beside it with the line added and put in
// its place, under the old one's lock.
int RewriteJournal(const std::string& folder, const std::string& text) {
  const std::string path = JournalPath(folder);
  const int fd = OpenLocked(path, O_RDONLY);
  if (fd < 0) return errno;
  std::string whole;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    whole.append(buffer, static_cast<size_t>(n));
  }
  whole += text;
  const std::string temp = TemporaryFileName(WithSlash(folder), kJournalName);
  int error = 0;
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    error = errno;
  } else {
    const ssize_t written = ::write(out, whole.data(), whole.size());
    if (written != static_cast<ssize_t>(whole.size())) error = written < 0 ? errno : ENOSPC;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
  }
  ::close(fd);
  return error;
}

int AppendJournal(const std::string& folder, const std::string& text) {
  const std::string path = JournalPath(folder);
  const int fd = OpenLocked(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) {
    // A refusal that is no lack of room or right: the file system's own limit on old files.
    if (errno == EPERM || errno == EINVAL || errno == EOPNOTSUPP) return RewriteJournal(folder, text);
    return errno;
  }
  int error = 0;
  // One write: runs appending to one journal at once never mix their lines.
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) error = written < 0 ? errno : ENOSPC;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (written <= 0 && (error == EPERM || error == EINVAL || error == EOPNOTSUPP)) return RewriteJournal(folder, text);
  return error;
}

// Lines of the journal of 1.071: "1 SOURCE EXTENSION NAME DEVICE INODE SIZE", the source by its
// real path, the last three the output's as it was written; fields %XX-escaped.
bool Unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

struct TOldLine {
  std::string Source, Extension, Name;
  uint64_t Device = 0, Inode = 0, Size = 0;
};

bool ParseOldLine(const std::string& line, TOldLine& old) {
  const std::vector<std::string> fields = Fields(line);
  return fields.size() == 7 && fields[0] == "1" && Unescaped(fields[1], old.Source) && Unescaped(fields[2], old.Extension) &&
         Unescaped(fields[3], old.Name) && !old.Name.empty() && old.Name.find('/') == std::string::npos &&
         Number(fields[4], old.Device) && Number(fields[5], old.Inode) && Number(fields[6], old.Size);
}

}  // namespace

std::string RecordText(const TOutputRecord& record) { return "1 " + record.Source + " " + record.Extension; }

bool ParseRecordText(const std::string& text, TOutputRecord& record) {
  const std::vector<std::string> fields = Fields(text);
  if (fields.size() != 3 || fields[0] != "1" || !IsHash(fields[1], 32) || !IsExtension(fields[2])) return false;
  record.Source = fields[1];
  record.Extension = fields[2];
  return true;
}

std::string JournalNameHash(const std::string& fileName) {
  std::string folded = fileName;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Hex(Fnv(folded, 0xcbf29ce484222325ull));
}

std::string SourceIdentity(const std::string& source, const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path sourcePath = fs::absolute(fs::path(source), error).lexically_normal();
  const fs::path folder = fs::absolute(fs::path(outputFolder.empty() ? "." : outputFolder), error).lexically_normal();
  std::string relative = sourcePath.lexically_relative(folder).string();
  if (relative.empty()) relative = sourcePath.string();
  struct stat st {};
  const uint64_t size = ::stat(source.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const std::string key = relative + '\0' + std::to_string(size);
  return Hex(Fnv(key, 0xcbf29ce484222325ull)) + Hex(Fnv(key, 0x84222325cbf29ce4ull));
}

int RecordOutput(int fd, const struct stat& st, const std::string& folder, const std::string& name,
                 const TOutputRecord& record) {
  const int error = SetFileAttribute(fd, kSourceAttribute, RecordText(record));
  if (error != ENOTSUP) return error;
  const std::string line = "\n2 " + record.Source + " " + record.Extension + " " + JournalNameHash(name) + " " +
                           std::to_string(static_cast<uint64_t>(st.st_size)) + "\n";
  return AppendJournal(folder, line);
}

bool ReadOutputRecord(const std::string& path, TOutputRecord& record) {
  std::string text;
  const int error = GetFileAttribute(path, kSourceAttribute, text);
  if (error == 0) return ParseRecordText(text, record);
  if (error != ENOTSUP) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string folder = ExtractFilePath(path);
  std::lock_guard<std::mutex> lock(journalsMutex);
  TFolderJournal& journal = Journals()[RealNameKey(JournalPath(folder))];
  Refresh(folder, journal);
  // The latest line for the name whose size still fits: a name converted again after its output
  // was removed, or a file put there by hand since, which no line fits.
  auto range = journal.byName.equal_range(JournalNameHash(ExtractFileName(path)));
  const TJournalLine* found = nullptr;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.Size == static_cast<uint64_t>(st.st_size)) found = &it->second;
  if (found == nullptr) return false;
  record = found->Record;
  return true;
}

std::string AdoptOlderOutput(const std::string& source, const std::string& folder, const TOutputRecord& record) {
  const std::string path = JournalPath(folder);
  if (::access(path.c_str(), F_OK) != 0) return {};
  std::string sourceKey;
  if (char* real = ::realpath(source.c_str(), nullptr)) {
    sourceKey = real;
    std::free(real);
  } else {
    return {};
  }
  const int fd = OpenLocked(path, O_RDONLY);
  if (fd < 0) return {};
  std::string whole;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    whole.append(buffer, static_cast<size_t>(n));
  }
  std::string kept, adopted;
  bool changed = false, anyLine = false;
  size_t start = 0;
  for (size_t end; start < whole.size(); start = end + 1) {
    end = whole.find('\n', start);
    if (end == std::string::npos) end = whole.size();
    const std::string line = whole.substr(start, end - start);
    TOldLine old;
    if (!ParseOldLine(line, old)) {
      if (!line.empty()) {
        kept += "\n" + line + "\n";
        anyLine = true;
      }
      continue;
    }
    // Still needed while its output is there as written and carries no record of its own.
    const std::string output = WithSlash(folder) + old.Name;
    struct stat st {};
    std::string text;
    const bool asWritten = ::lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           static_cast<uint64_t>(st.st_ino) == old.Inode && static_cast<uint64_t>(st.st_size) == old.Size &&
                           GetFileAttribute(output, kSourceAttribute, text) != 0;
    if (asWritten && adopted.empty() && old.Source == sourceKey && old.Extension == record.Extension) {
      const int out = ::open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (out >= 0 && SetFileAttribute(out, kSourceAttribute, RecordText(record)) == 0) {
        adopted = output;
        ::close(out);
        changed = true;
        continue;
      }
      if (out >= 0) ::close(out);
    }
    if (!asWritten) {
      changed = true;
      continue;
    }
    kept += line + "\n";
    anyLine = true;
  }
  if (changed) {
    if (!anyLine) {
      ::unlink(path.c_str());
    } else {
      const std::string temp = TemporaryFileName(WithSlash(folder), kJournalName);
      const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      bool done = out >= 0 && ::write(out, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
      if (out >= 0 && ::close(out) != 0) done = false;
      if (!done || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
    }
  }
  ::close(fd);
  return adopted;
}

void ForgetJournals() {
  std::lock_guard<std::mutex> lock(journalsMutex);
  Journals().clear();
}

}  // namespace kavlo
