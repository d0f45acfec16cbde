// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/done_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "convert/output_names.h"

namespace kavlo {

namespace {

// Turns finished outputs into escaped text lines in a file per folder, and answers from those
// lines whether a source was converted already. Escaping keeps spaces and newlines out of the
// fields, which lets a line be split at every space. Lookups share one map of parsed journals
// under journalsMutex. AppendJournal writes to disk without touching that map, so a line added
// after its folder was first read is seen only once ForgetJournals has run.
std::string Escaped(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be escaped
    // as if below ' '.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == '%' || byte == 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%41" gives 'A', while "a%4" fails because 1 + 2 reaches its size
    // of 3.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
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

struct TFolderJournal {
  // Lines with the same source keep their file order here, which ConvertedBefore needs to find the
  // latest one.
  std::multimap<std::string, TJournalEntry> bySource;
  std::set<std::string> names;
};

std::mutex journalsMutex;
std::map<std::string, TFolderJournal>& Journals() {
  static std::map<std::string, TFolderJournal> journals;
  return journals;
}

std::string JournalPath(const std::string& folder) {
  return (folder.empty() ? std::string("./") : folder.back() == '/' ? folder : folder + "/") + kJournalName;
}

TFolderJournal ReadJournal(const std::string& folder) {
  TFolderJournal journal;
  std::ifstream in(JournalPath(folder), std::ios::binary);
  std::string line;
  // A journal that cannot be opened skips the loop and reads as empty.
  while (in && std::getline(in, line)) {
    TJournalEntry entry;
    if (!ParseJournalLine(line, entry)) continue;
    journal.names.insert(entry.Name);
    // The name is inserted above because this moves entry away; the key is built first, so Source
    // is copied before the move.
    journal.bySource.emplace(entry.Source, std::move(entry));
  }
  return journal;
}

}  // namespace

std::string JournalLine(const TJournalEntry& entry) {
  // For example "1 /a%20b.jpg .png b.png 5 77 1024"; ParseJournalLine refuses a line that does not
  // start with this 1.
  return "1 " + Escaped(entry.Source) + " " + Escaped(entry.Extension) + " " + Escaped(entry.Name) + " " +
         std::to_string(entry.Device) + " " + std::to_string(entry.Inode) + " " + std::to_string(entry.Size);
}

bool ParseJournalLine(const std::string& line, TJournalEntry& entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  // With <= an empty last field still counts, and an empty line gives one field, which the count
  // of 7 refuses.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() != 7 || fields[0] != "1") return false;
  // Fields are filled from left to right, so after false entry may be partly changed. A name with
  // '/' is refused because ConvertedBefore joins it to the folder.
  return Unescaped(fields[1], entry.Source) && !entry.Source.empty() && Unescaped(fields[2], entry.Extension) &&
         Unescaped(fields[3], entry.Name) && !entry.Name.empty() &&
         entry.Name.find('/') == std::string::npos && Number(fields[4], entry.Device) &&
         Number(fields[5], entry.Inode) && Number(fields[6], entry.Size);
}

std::string JournalSourceKey(const std::string& source) {
  if (char* real = ::realpath(source.c_str(), nullptr)) {
    std::string key = real;
    std::free(real);
    return key;
  }
  // When realpath fails, as for a source that no longer exists, the path is made absolute and
  // tidied as text, with links unresolved.
  std::error_code error;
  return std::filesystem::absolute(source, error).lexically_normal().string();
}

bool AppendJournal(const std::string& folder, const TJournalEntry& entry) {
  const std::string text = "\n" + JournalLine(entry) + "\n";
  const int fd = ::open(JournalPath(folder).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // One write: runs appending to one journal at once never mix their lines.
  const ssize_t written = ::write(fd, text.data(), text.size());
  bool ok = written == static_cast<ssize_t>(text.size());
  // A short write sets no errno, so the caller gets EIO.
  if (!ok && written >= 0) errno = EIO;
  // On disk before the output gets its name: after a power cut an output never lacks its line.
  if (ok && ::fdatasync(fd) != 0) ok = false;
  // close may change errno, so the value meant for the caller is kept across it.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

namespace {

// The journal of folder as read at the first question (the caller holds journalsMutex).
const TFolderJournal& JournalOf(const std::string& folder) {
  const std::string key = RealNameKey(JournalPath(folder));
  auto found = Journals().find(key);
  // A folder without a journal is cached too, as an empty one. Later insertions into the map leave
  // the returned reference valid; clearing it does not.
  if (found == Journals().end()) found = Journals().emplace(key, ReadJournal(folder)).first;
  return found->second;
}

}  // namespace

bool JournalNamesOutput(const std::string& folder, const std::string& fileName) {
  std::lock_guard<std::mutex> lock(journalsMutex);
  return JournalOf(folder).names.count(fileName) != 0;
}

bool ConvertedBefore(const std::string& folder, const std::string& source, const std::string& extension,
                     std::string* output) {
  const std::string sourceKey = JournalSourceKey(source);
  // Copies, so that the file checks below can run without the lock even if ForgetJournals clears
  // the map meanwhile.
  std::vector<TJournalEntry> candidates;
  {
    std::lock_guard<std::mutex> lock(journalsMutex);
    auto range = JournalOf(folder).bySource.equal_range(sourceKey);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.Extension == extension) candidates.push_back(it->second);
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The latest line first: a source converted again after its output was removed.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    struct stat st {};
    const std::string path = prefix + it->Name;
    // lstat does not follow links, so a symbolic link under the output's name does not count as
    // the output.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == it->Device &&
        static_cast<uint64_t>(st.st_ino) == it->Inode && static_cast<uint64_t>(st.st_size) == it->Size) {
      if (output) *output = path;
      return true;
    }
  }
  return false;
}

void ForgetJournals() {
  std::lock_guard<std::mutex> lock(journalsMutex);
  Journals().clear();
}

}  // namespace kavlo
