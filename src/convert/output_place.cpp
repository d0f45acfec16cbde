// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/output_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "convert/done_journal.h"
#include "convert/output_names.h"
#include "picture/name_rules.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The absolute, normalised folder part of path, ending in '/'.
std::string AbsoluteFolderOf(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  return WithSlash(absolute.lexically_normal().parent_path().string());
}

std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(folder), error);
  if (error) absolute = fs::path(folder);
  std::string text = absolute.lexically_normal().string();
  return WithSlash(text);
}

}  // namespace

std::string OutputFolderFor(const std::string& source, const TExtras& extras) {
  // One folder that has no name yet (a dialog left empty) keeps outputs beside their sources,
  // never in whatever the working folder happens to be.
  if ((extras.OutputPlace == olFolder || extras.OutputPlace == olTree) && extras.OutputFolder.empty())
    return ExtractFilePath(source);
  switch (extras.OutputPlace) {
    case olSubfolder:
      return extras.OutputSubfolder.empty() ? ExtractFilePath(source)
                                            : ExtractFilePath(source) + WithSlash(extras.OutputSubfolder);
    case olFolder:
      return WithSlash(extras.OutputFolder);
    case olTree: {
      const std::string base = AbsoluteFolder(extras.TreeBase.empty() ? "/" : extras.TreeBase);
      const std::string folder = AbsoluteFolderOf(source);
      const std::string below = folder.compare(0, base.size(), base) == 0 ? folder.substr(base.size()) : "";
      return WithSlash(extras.OutputFolder) + below;
    }
    default:
      return ExtractFilePath(source);
  }
}

std::string OutputPathFor(const std::string& source, int32_t formatIndex, const TExtras& extras,
                          const TNameFacts& facts) {
  if (!extras.NamePattern.empty()) {
    const std::string ext = FormatExtensions(formatIndex);
    return OutputFolderFor(source, extras) +
           PatternedName(extras.NamePattern, source, ext.empty() ? ext : ext.substr(1), facts) + ext;
  }
  return OutputFolderFor(source, extras) + ChangeFileExt(ExtractFileName(source), FormatExtensions(formatIndex));
}

std::string CommonFolderOf(const std::vector<std::string>& sources) {
  if (sources.empty()) return "";
  std::string common = AbsoluteFolderOf(sources.front());
  for (size_t i = 1; i < sources.size() && common.size() > 1; ++i) {
    const std::string folder = AbsoluteFolderOf(sources[i]);
    size_t same = 0;
    while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
    // Back to the end of the last whole folder name both share.
    while (same > 0 && common[same - 1] != '/') --same;
    common.resize(same);
  }
  return common.empty() ? "/" : common;
}

TExtras ResolveOutputPlace(const TExtras& extras, const std::vector<std::string>& sources) {
  TExtras resolved = extras;
  if (resolved.OutputPlace == olTree && resolved.TreeBase.empty()) resolved.TreeBase = CommonFolderOf(sources);
  return resolved;
}

int MakeFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  // What counts is whether the folder is there now (another worker may have made it meanwhile).
  std::error_code statError;
  if (fs::is_directory(fs::path(folder), statError)) return 0;
  return error ? error.value() : ENOTDIR;
}

std::string SystemErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

namespace {

std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// How many prefixes stand before each name of a folder, by the name after them (ASCII case
// folded), from one listing per folder and run: a name removed since (a gap in the prefix
// chain) does not hide the names after it.
struct TPrefixDepths {
  std::string Prefix;
  std::map<std::string, int> Depth;
};
std::mutex listingsMutex;
std::map<std::string, TPrefixDepths>& Listings() {
  static std::map<std::string, TPrefixDepths> listings;
  return listings;
}

int ListedDepth(const std::string& folder, const std::string& fileName, const std::string& prefix) {
  if (prefix.empty()) return 0;
  const std::string marked = PrefixedName("x", prefix);  // the prefix as the rule writes it, then "x"
  const std::string safe = Folded(marked.substr(0, marked.size() - 1));
  std::lock_guard<std::mutex> lock(listingsMutex);
  const std::string key = RealNameKey(WithSlash(folder.empty() ? "./" : folder));
  auto found = Listings().find(key);
  if (found == Listings().end() || found->second.Prefix != safe) {
    TPrefixDepths depths;
    depths.Prefix = safe;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error), end; !error && it != end;
         it.increment(error)) {
      std::string name = Folded(it->path().filename().string());
      for (int k = 1; !safe.empty() && name.compare(0, safe.size(), safe) == 0 && name.size() > safe.size(); ++k) {
        name.erase(0, safe.size());
        int& depth = depths.Depth[name];
        depth = std::max(depth, k);
      }
    }
    found = Listings().insert_or_assign(key, std::move(depths)).first;
  }
  const auto depth = found->second.Depth.find(Folded(fileName));
  return depth == found->second.Depth.end() ? 0 : depth->second;
}

// The output of source among the names the prefix rule gives, in its order; "" when none.
std::string FoundOutput(const TOutputRecord& wanted, const std::string& outputPath, const std::string& prefix) {
  const TSaveSettings& settings = SaveSettings();
  const bool transliterate = settings.Transliterate.load();
  const int spaceRule = settings.SpaceRule.load();
  const std::string folder = ExtractFilePath(outputPath);
  const int listed = std::max(ListedDepth(folder, ExtractFileName(outputPath), prefix),
                              ListedDepth(folder, ExtractFileName(ApplyNameRules(outputPath, transliterate, spaceRule)), prefix));
  std::string name = outputPath;
  for (int step = 0; step <= 1000; ++step) {
    bool taken = false;
    const std::string final = ApplyNameRules(name, transliterate, spaceRule);
    for (const std::string& candidate : {name, final}) {
      if (!NameTaken(candidate)) continue;
      taken = true;
      TOutputRecord record;
      if (ReadOutputRecord(candidate, record) && record.Source == wanted.Source && record.Extension == wanted.Extension)
        return candidate;
      if (final == name) break;
    }
    // Past the names listed at the start, the prefix rule has filled every name before a taken
    // one: the first free name ends the chain.
    if ((!taken && step >= listed) || prefix.empty()) break;
    name = PrefixedName(name, prefix);
  }
  return "";
}

}  // namespace

void ForgetOutputListings() {
  std::lock_guard<std::mutex> lock(listingsMutex);
  Listings().clear();
}

bool ConvertedEarlier(const std::string& source, const std::string& outputPath, const std::string& prefix,
                      std::string& existing) {
  TOutputRecord record;
  if (ReadOutputRecord(source, record) && record.Extension == ExtractFileExt(outputPath)) {
    existing = source;
    return true;
  }
  const TOutputRecord wanted{SourceIdentity(source, ExtractFilePath(outputPath)), ExtractFileExt(outputPath)};
  existing = FoundOutput(wanted, outputPath, prefix);
  if (existing.empty()) existing = AdoptOlderOutput(source, ExtractFilePath(outputPath), wanted);
  return !existing.empty();
}

TOutputRecorder::TOutputRecorder(std::string source, std::string outputPath, std::string prefix, bool skipExisting)
    : source_(std::move(source)), outputPath_(std::move(outputPath)), prefix_(std::move(prefix)),
      skipExisting_(skipExisting) {}

bool TOutputRecorder::BeforePlace(const std::string& name, int fd, const struct stat& st) {
  const std::string folder = ExtractFilePath(name);
  // Once per output, whatever the attempts.
  if (record_.Source.empty()) record_ = {SourceIdentity(source_, ExtractFilePath(outputPath_)), ExtractFileExt(outputPath_)};
  if (skipExisting_) {
    lock_ = std::make_unique<TFolderLock>(folder);
    elsewhere_ = FoundOutput(record_, outputPath_, prefix_);
    if (!elsewhere_.empty()) {
      errno = ECANCELED;
      return false;
    }
  }
  if (const int error = RecordOutput(fd, st, folder, ExtractFileName(name), record_); error != 0) {
    errno = error;
    return false;
  }
  return true;
}

void TOutputRecorder::Unlock() { lock_.reset(); }

int OutputFolderProblem(const std::string& folder) {
  std::string path = folder.empty() ? "." : folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Up to the deepest part that exists: that one must be a folder we may write into.
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      return ::access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      path = ".";
    } else {
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
}

bool IsBelowFolder(const std::string& path, const std::string& base) {
  const std::string folder = AbsoluteFolderOf(path);
  const std::string top = AbsoluteFolder(base);
  return folder.compare(0, top.size(), top) == 0;
}

}  // namespace kavlo
