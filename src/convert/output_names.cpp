// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/output_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "convert/choices.h"
#include "picture/name_rules.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

namespace {
std::mutex claimsMutex;
std::unordered_set<std::string>& Claims() {
  static std::unordered_set<std::string> claims;
  return claims;
}
}  // namespace

namespace {
// Folders resolved in this run, by absolute name: a batch writes thousands of names into a few
// folders, and each resolution is a stat and a readlink for every component. Only folders that
// exist whole are kept; forgotten when a run starts.
std::mutex foldersMutex;
std::unordered_map<std::string, std::string>& ResolvedFolders() {
  static std::unordered_map<std::string, std::string> folders;
  return folders;
}
}  // namespace

std::string RealNameKey(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string folder = ExtractFilePath(path);
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(folder.empty() ? "." : folder), error);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(foldersMutex);
    const auto known = ResolvedFolders().find(absolute.string());
    if (known != ResolvedFolders().end()) text = known->second;
  }
  if (text.empty()) {
    fs::path real = fs::canonical(absolute, error);
    const bool whole = !error;
    if (!whole) real = fs::weakly_canonical(absolute, error);
    if (error) real = absolute.lexically_normal();
    text = real.string();
    if (text.empty() || text.back() != '/') text += '/';
    if (whole) {
      std::lock_guard<std::mutex> lock(foldersMutex);
      ResolvedFolders().emplace(absolute.string(), text);
    }
  }
  return text + ExtractFileName(path);
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ClaimName(const std::string& path) {
  const std::string key = RealNameKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex);
  return Claims().insert(key).second;
}

void ReleaseName(const std::string& path) {
  const std::string key = RealNameKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex);
  Claims().erase(key);
}

bool IsNameClaimed(const std::string& path) {
  const std::string key = RealNameKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex);
  return Claims().count(key) != 0;
}

namespace {
std::unordered_set<std::string>& Written() {
  static std::unordered_set<std::string> written;
  return written;
}
}  // namespace

void NoteWrittenName(const std::string& path) {
  const std::string key = RealNameKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex);
  Written().insert(key);
}

bool IsWrittenName(const std::string& path) {
  const std::string key = RealNameKey(path);
  std::lock_guard<std::mutex> lock(claimsMutex);
  return Written().count(key) != 0;
}

void ForgetWrittenNames() {
  {
    std::lock_guard<std::mutex> lock(claimsMutex);
    Written().clear();
  }
  std::lock_guard<std::mutex> lock(foldersMutex);
  ResolvedFolders().clear();
}


std::string FormatExtensions(int32_t formatIndex) {
  const TFormatEntry* entry = FormatEntry(formatIndex);
  return entry != nullptr ? entry->Extension : "";
}

std::string TargetPathFor(const std::string& sourcePath, int32_t formatIndex) {
  return ChangeFileExt(sourcePath, FormatExtensions(formatIndex));
}

bool TNameClaim::Claim(const std::string& path) {
  Release();
  // The key is kept: the folder may be made (or a link changed) before the release.
  std::string key = RealNameKey(path);
  {
    std::lock_guard<std::mutex> lock(claimsMutex);
    if (!Claims().insert(key).second) return false;
  }
  key_ = std::move(key);
  name_ = path;
  held_ = true;
  return true;
}

void TNameClaim::Release() {
  if (held_) {
    std::lock_guard<std::mutex> lock(claimsMutex);
    Claims().erase(key_);
  }
  held_ = false;
  name_.clear();
  key_.clear();
}

namespace {

std::string WithPrefix(const std::string& path, const std::string& prefix) {
  return ExtractFilePath(path) + prefix + ExtractFileName(path);
}

std::string SafePrefix(const std::string& prefix) {
  std::string safe = prefix;
  for (char& c : safe)
    if (c == '/') c = '_';
  return safe;
}

// Longest file-name part this system accepts; past it no name can be written.
constexpr size_t kMaxNameBytes = 255;

}  // namespace

std::string MakeUniqueName(const std::string& path, const std::string& rawPrefix, TNameClaim& claim) {
  claim.Release();
  const TSaveSettings& settings = SaveSettings();
  const bool transliterate = settings.Transliterate.load();
  const int spaceRule = settings.SpaceRule.load();
  if (rawPrefix.empty()) {
    // An empty prefix overwrites by choice; the final name is still held so that two workers
    // never write one file at once (the second one does not write at all).
    claim.Claim(ApplyNameRules(path, transliterate, spaceRule));
    return path;
  }
  const std::string prefix = SafePrefix(rawPrefix);
  std::string result = path;
  // The existence test is made on the name before the save-time rules...
  while (NameTaken(result)) result = WithPrefix(result, prefix);
  // ...and then on the name the rules will make of it, so that no file is overwritten.
  for (;;) {
    const std::string final = ApplyNameRules(result, transliterate, spaceRule);
    if (!NameTaken(final) && claim.Claim(final)) return result;
    // A prefix the rules wipe out (blanks removed, "ь" transliterated) never makes a new name:
    // give up once no file of that length could be written, holding no claim.
    if (ExtractFileName(result).size() > kMaxNameBytes) return result;
    result = WithPrefix(result, prefix);
  }
}

std::string PrefixedName(const std::string& path, const std::string& prefix) {
  return WithPrefix(path, SafePrefix(prefix));
}

std::string MakeUniqueName(const std::string& path, const std::string& prefix) {
  TNameClaim claim;
  return MakeUniqueName(path, prefix, claim);
}

}  // namespace kavlo
