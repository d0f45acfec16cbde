// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an output goes: the folder its name is formed in, before the prefix and the name rules,
// which then work there exactly as they do beside the source.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/done_journal.h"
#include "convert/extras.h"
#include "convert/name_pattern.h"
#include "platform/file_attributes.h"

namespace kavlo {

enum TOutputPlace : int32_t {
  olBesideSource = 0,  // the converter's own place: the source's folder
  olSubfolder = 1,     // a subfolder of the source's folder (OutputSubfolder)
  olFolder = 2,        // one folder for every output (OutputFolder), flat
  olTree = 3,          // OutputFolder, mirroring the sources' folders below TreeBase
};

// The folder an output of source goes to, ending in '/' ("" for a bare relative name beside
// its source). With olTree, a source that is not below the base goes flat into OutputFolder;
// folders are compared as absolute, normalised paths, links not resolved. An empty subfolder
// or folder name means beside the source.
std::string OutputFolderFor(const std::string& source, const TExtras& extras);
// The output path of source for the format index, before the prefix and the name rules.
// With a name pattern the file name is the pattern's (convert/name_pattern.h) for facts.
std::string OutputPathFor(const std::string& source, int32_t formatIndex, const TExtras& extras,
                          const TNameFacts& facts = {});
// The deepest folder that holds every source (absolute, normalised, ending in '/'); "/" when
// they share nothing else, "" for no sources.
std::string CommonFolderOf(const std::vector<std::string>& sources);
// The extras a run's workers use: with olTree and no TreeBase, the base becomes the deepest
// folder common to the run's sources.
TExtras ResolveOutputPlace(const TExtras& extras, const std::vector<std::string>& sources);
// Makes folder and its parents as needed; 0 when it exists afterwards, else the system's error
// number.
int MakeFolders(const std::string& folder);
// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int error);
// "Skip existing" for source, whose output path (before the prefix) is outputPath: true, with
// the output found in existing, when
//  - an output made from this source to this format is there, under the plain name or any name
//    the prefix rule gives it (each name's record read now, so outputs that other processes
//    place meanwhile count); or
//  - the source is itself an output of this program to this format (a rerun beside the sources
//    does not convert its own outputs again).
// A file at the plain name that no run made (no record) is no reason to skip: the source gets
// the prefix, as a run never stopped would give it.
bool ConvertedEarlier(const std::string& source, const std::string& outputPath, const std::string& prefix,
                      std::string& existing);
// Drops the folder listings ConvertedEarlier keeps (how deep each name's prefix chain went when
// the run began): a new run lists afresh.
void ForgetOutputListings();

// Writes the record of a new output (convert/done_journal.h) just before the output gets its
// name. With "skip existing" it holds the output folder's lock from the record until Unlock(), so
// that for every process of this machine the last look for an output of the source and the link
// are one step: a source another process finished meanwhile is not placed twice (Elsewhere()).
class TOutputRecorder {
 public:
  TOutputRecorder(std::string source, std::string outputPath, std::string prefix, bool skipExisting);
  // For TPlacePolicy: fd is the finished file, name the name it is about to get. False (errno
  // set) when the record cannot be written or the source's output appeared elsewhere.
  bool BeforePlace(const std::string& name, int fd, const struct stat& st);
  void Unlock();
  // The output another process placed meanwhile ("" when none).
  const std::string& Elsewhere() const { return elsewhere_; }

 private:
  std::string source_, outputPath_, prefix_;
  bool skipExisting_;
  std::unique_ptr<TFolderLock> lock_;
  std::string elsewhere_;
  TOutputRecord record_;
};

// Why an output could not be written into folder, known before any picture is read: the
// folder, or a parent to be made, is not a folder or may not be written (an errno value); 0
// when nothing is seen against it.
int OutputFolderProblem(const std::string& folder);
// Longest file name the system takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The absolute, normalised folder of path is base or below it (links not resolved, as the
// mirrored tree compares them).
bool IsBelowFolder(const std::string& path, const std::string& base);

}  // namespace kavlo
