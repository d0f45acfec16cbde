// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output names: the target extension and the prefix that keeps existing files from being
// overwritten. The save-time rules (transliteration, spaces) are in picture/name_rules.h.
#include <cstdint>
#include <string>

namespace kavlo {

// The output extension of a format index (".bmp", ".jpg", …); "" for an index outside the list.
std::string FormatExtensions(int32_t formatIndex);
// The path with the extension of the format (appended when the file name has no '.').
std::string TargetPathFor(const std::string& sourcePath, int32_t formatIndex);

// The identity of an output name: its folder as it is on disk (links resolved, "./" and ".."
// folded, the part not made yet appended as given) plus the file name. "a/x.png", "./a/x.png"
// and "b/x.png" with b a link to a are one identity.
std::string RealNameKey(const std::string& path);
// Something of that name is in the folder: a file, a folder, or a link (a dangling one too).
bool NameTaken(const std::string& path);

// Names a worker is going to write, by real identity. A claimed name counts as existing for
// every other worker until it is released after the save.
bool ClaimName(const std::string& path);    // false when someone already holds it
void ReleaseName(const std::string& path);
bool IsNameClaimed(const std::string& path);

// Names the current run has written (kept only for "skip existing", which skips what existed
// before the run, not what the run made). Forgotten when a run starts, with the folders the run
// resolved (RealNameKey keeps each folder that exists as it first found it, for the run).
void NoteWrittenName(const std::string& path);
bool IsWrittenName(const std::string& path);
void ForgetWrittenNames();

// Holds one name in the process-wide registry of names being written; released on Release()
// or destruction.
class TNameClaim {
 public:
  TNameClaim() = default;
  ~TNameClaim() { Release(); }
  TNameClaim(const TNameClaim&) = delete;
  TNameClaim& operator=(const TNameClaim&) = delete;
  // Claims path; false (and nothing held) when someone else holds it. Releases the old claim.
  bool Claim(const std::string& path);
  void Release();
  bool Held() const { return held_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string key_;
  bool held_ = false;
};

// The output path for path with the given prefix.
// Empty prefix: path unchanged; an existing file is overwritten.
// A name counts as existing when NameTaken() says so or another worker claims it.
// Otherwise the prefix goes in front of the file name while a file of that name exists; then,
// while the name the save-time rules (SaveSettings(), read now) make of the result exists or is
// claimed by another worker, once more. So no existing file is ever overwritten.
// A '/' in the prefix is taken as '_': outputs always stay beside their source.
// The final name (after the rules) is claimed in claim. When claim is left empty the caller must
// not write: with an empty prefix another worker holds the final name; with a prefix that the
// rules wipe out no free name exists.
std::string MakeUniqueName(const std::string& path, const std::string& prefix, TNameClaim& claim);
// path with prefix once more in front of its file name ('/' in the prefix taken as '_'): the
// next name the prefix rule tries.
std::string PrefixedName(const std::string& path, const std::string& prefix);
// The same with the claim released at once (a look at the disk and the registry only).
std::string MakeUniqueName(const std::string& path, const std::string& prefix);

}  // namespace kavlo
