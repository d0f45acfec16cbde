// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path pieces on this system: the folder part ends at the last '/', the only delimiter.
#include <string>

namespace kavlo {

// Folder part, up to and including the last '/' ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// File-name part: what follows the last '/'.
std::string ExtractFileName(const std::string& path);
// Extension of the file-name part, from its last '.' on ("" when there is none).
std::string ExtractFileExt(const std::string& path);
// The path with the extension of its file-name part replaced (appended when it has none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// ASCII letters upper-cased; every other byte (UTF-8 included) unchanged.
std::string UpperCaseAscii(const std::string& text);
// True when a regular file (or a link to one) of that name exists.
bool FileExists(const std::string& path);

}  // namespace kavlo
