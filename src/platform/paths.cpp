// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <sys/stat.h>

namespace kavlo {

// Splits paths as plain text at the last '/' and file names at the last '.'; FileExists alone asks
// the disk. Folder part and name part joined give the original path again, which ChangeFileExt
// relies on.
std::string ExtractFilePath(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& path) {
  std::string name = ExtractFileName(path);
  // Searching the name alone ignores dots in folders: "a.b/c" has no extension, while ".profile"
  // is all extension.
  auto pos = name.rfind('.');
  return pos == std::string::npos ? std::string() : name.substr(pos);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  std::string folder = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  auto pos = name.rfind('.');
  if (pos != std::string::npos) name.erase(pos);
  // ext is appended as given and must bring its own dot: "a/b.txt" with ".ini" gives "a/b.ini".
  return folder + name + ext;
}

std::string UpperCaseAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kavlo
