// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/strings.h"

namespace kavlo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names the parser could never give back are refused: a key with '=' or one that would read as
// a comment or section, names with line breaks or surrounding blanks, empty names.
bool ValidNames(std::string_view section, std::string_view key) {
  auto trimmed = [](std::string_view s) { return !s.empty() && !IsBlank(s.front()) && !IsBlank(s.back()); };
  if (!trimmed(section) || !trimmed(key) || HasLineBreak(section) || HasLineBreak(key)) return false;
  return key.find('=') == std::string_view::npos && key.front() != ';' && key.front() != '[';
}

enum class LineKind { Blank, Comment, Section, Entry };

struct Line {
  size_t next = 0;        // first byte of the following line
  bool hasEnding = false;  // the line ends with "\n" (or "\r\n")
  LineKind kind = LineKind::Blank;
  std::string_view name;  // section name, or key of an entry with '='
  bool hasValue = false;  // an entry with '='
  size_t valueBegin = 0, valueEnd = 0;  // the value without surrounding blanks
};

Line ParseLine(std::string_view text, size_t begin) {
  Line line;
  size_t nl = text.find('\n', begin);
  size_t end = nl == std::string_view::npos ? text.size() : nl;
  line.hasEnding = nl != std::string_view::npos;
  line.next = line.hasEnding ? nl + 1 : end;
  size_t s = begin;
  if (begin == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") s = 3;  // UTF-8 byte order mark
  while (s < end && IsBlank(text[s])) ++s;
  size_t e = end;
  while (e > s && IsBlank(text[e - 1])) --e;
  if (s == e) return line;
  if (text[s] == ';') {
    line.kind = LineKind::Comment;
    return line;
  }
  if (text[s] == '[') {
    size_t close = text.substr(0, e).rfind(']');
    if (close != std::string_view::npos && close > s) {
      size_t ns = s + 1, ne = close;
      while (ns < ne && IsBlank(text[ns])) ++ns;
      while (ne > ns && IsBlank(text[ne - 1])) --ne;
      line.kind = LineKind::Section;
      line.name = text.substr(ns, ne - ns);
      return line;
    }
  }
  line.kind = LineKind::Entry;
  size_t eq = text.substr(0, e).find('=', s);
  if (eq == std::string_view::npos) return line;
  size_t ke = eq;
  while (ke > s && IsBlank(text[ke - 1])) --ke;
  size_t vs = eq + 1;
  while (vs < e && IsBlank(text[vs])) ++vs;
  line.name = text.substr(s, ke - s);
  line.hasValue = true;
  line.valueBegin = vs;
  line.valueEnd = e;
  return line;
}

struct Location {
  bool sectionFound = false;
  size_t insertAt = 0;              // after the last entry line of the section (or its header)
  bool insertNeedsNewline = false;  // that line is the last of the file and has no ending
  bool keyFound = false;
  size_t valueBegin = 0, valueEnd = 0;
};

// Only the first section of that name counts, as with the original platform.
Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location loc;
  bool inSection = false;
  for (size_t pos = 0; pos < text.size();) {
    Line line = ParseLine(text, pos);
    pos = line.next;
    if (line.kind == LineKind::Section) {
      if (inSection) break;
      if (!loc.sectionFound && SameName(line.name, section)) {
        inSection = loc.sectionFound = true;
        loc.insertAt = line.next;
        loc.insertNeedsNewline = !line.hasEnding;
      }
      continue;
    }
    if (!inSection || line.kind != LineKind::Entry) continue;
    loc.insertAt = line.next;
    loc.insertNeedsNewline = !line.hasEnding;
    if (line.hasValue && SameName(line.name, key)) {
      loc.keyFound = true;
      loc.valueBegin = line.valueBegin;
      loc.valueEnd = line.valueEnd;
      break;
    }
  }
  return loc;
}

enum class LoadResult { Ok, Missing, Failed };

LoadResult LoadText(const std::string& path, std::string& text) {
  text.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
  // Checked before opening: a FIFO or device named like a settings file must not block or flood us.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > TIniFile::kMaxIniFileSize)
    return LoadResult::Failed;
  try {
    const TFileBytes bytes = ReadWholeFile(path);
    if (bytes.size() > TIniFile::kMaxIniFileSize) return LoadResult::Failed;
    text.assign(bytes.begin(), bytes.end());
  } catch (const Exception&) {
    return LoadResult::Failed;
  }
  return LoadResult::Ok;
}

// The ending new lines get: that of the file's first line ending, "\r\n" when there is none.
std::string_view NewLineOf(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return "\r\n";
  return (nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

bool IniStrToInt(const std::string& text, int32_t& value) {
  // The platform's number rule knows "$" for hexadecimal; INI files also allow "0x".
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return TryStrToInt("$" + text.substr(2), value);
  return TryStrToInt(text, value);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  if (!ValidNames(section, key)) return defaultValue;
  std::string text;
  if (LoadText(fileName_, text) != LoadResult::Ok) return defaultValue;
  Location loc = Locate(text, section, key);
  if (!loc.keyFound) return defaultValue;
  std::string_view v = std::string_view(text).substr(loc.valueBegin, loc.valueEnd - loc.valueBegin);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  int32_t value = defaultValue;
  if (!IniStrToInt(ReadString(section, key, std::string()), value)) return defaultValue;
  return value;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string failure = FormatMessage("Unable to write to %s", fileName_);
  if (!ValidNames(section, key)) throw Exception(failure);
  std::string text;
  // Only a file that does not exist starts empty: one we cannot read must not be replaced by
  // a file that has lost everything but this key.
  if (LoadText(fileName_, text) == LoadResult::Failed) throw Exception(failure);

  std::string line = value;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string nl(NewLineOf(text));
  Location loc = Locate(text, section, key);
  if (loc.keyFound) {
    text.replace(loc.valueBegin, loc.valueEnd - loc.valueBegin, line);
  } else if (loc.sectionFound) {
    std::string added = (loc.insertNeedsNewline ? nl : std::string()) + key + "=" + line + nl;
    text.insert(loc.insertAt, added);
  } else {
    if (!text.empty() && text.back() != '\n') text += nl;
    text += "[" + section + "]" + nl + key + "=" + line + nl;
  }

  try {
    TSafeFileWriter writer(fileName_);
    if (!writer.Write(text.data(), text.size())) throw Exception(failure);
    writer.Commit();
  } catch (const Exception&) {
    throw Exception(failure);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace kavlo
