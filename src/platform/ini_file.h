// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// INI files with the private-profile rules of the original platform.
//
//  - "[Section]" lines open sections; "key=value" lines inside them are keys. Section and key
//    names compare case-insensitively (ASCII letters only); the first matching section is the
//    one used, and its first matching key. Lines starting with ';' are comments.
//  - A value read is trimmed of surrounding blanks, and one pair of matching surrounding
//    quotes (" or ') is removed. A key that is present with an empty value reads as "".
//  - A write replaces the value of the key in place, or adds the key after the last entry of
//    its section, or adds the section with the key at the end of the file. Every other byte of
//    the file stays as it was. New lines end like the first line of the file that has an
//    ending ("\r\n" or "\n"); a new file, or one without any line ending, gets "\r\n".
//  - Integers are decimal (optional sign), or hexadecimal after "0x"/"0X" or "$", and must fit
//    a signed 32-bit integer. Any other text gives the default.
//  - Every call opens the file, does its work and closes it again. A write goes to a temporary
//    file that replaces the original only when complete, so a failure never leaves half a file.
//  - A file that is missing, unreadable, not a regular file or larger than kMaxIniFileSize reads
//    as empty; writing to it (other than creating a missing one) fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kavlo {

class TIniFile {
 public:
  static constexpr size_t kMaxIniFileSize = 16u << 20;

  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
  // True when the integer read is not 0; a value that is not a number gives defaultValue.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Each throws Exception("Unable to write to <file>") when the file cannot be written.
  // A value is one line: carriage returns and line feeds in it are written as blanks.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

 private:
  std::string fileName_;
};

// The integer rule of TIniFile::ReadInteger on a value already trimmed. False when text is
// not a number (or does not fit in 32 bits); value is then untouched.
bool IniStrToInt(const std::string& text, int32_t& value);

}  // namespace kavlo
