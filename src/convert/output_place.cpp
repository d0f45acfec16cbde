// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/output_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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

std::string OutputPathFor(const std::string& source, int32_t formatIndex, const TExtras& extras) {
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

bool ConvertedEarlier(const std::string& source, const std::string& outputPath, std::string& existing) {
  const std::string folder = ExtractFilePath(outputPath);
  if (ConvertedBefore(folder, source, ExtractFileExt(outputPath), &existing)) return true;
  const TSaveSettings& settings = SaveSettings();
  const std::string final = ApplyNameRules(outputPath, settings.Transliterate.load(), settings.SpaceRule.load());
  // The output of another source (of this run or of one before it) is no reason to skip.
  if (!FileExists(final) || IsNameClaimed(final) || IsWrittenName(final) ||
      JournalNamesOutput(folder, ExtractFileName(final)))
    return false;
  existing = final;
  return true;
}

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
