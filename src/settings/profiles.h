// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Profiles: named sets of conversion choices kept as small INI files ("*.pfl", section "Profile").
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

struct TProfile {
  int32_t Format = 1;      // index in the format list: 0 bmp, 1 jpg, 2 png, 3 tga
  int32_t JPGQuality = 0;  // index in the quality list: percentage = 100 - 10 * index
  int32_t Operation = 0;   // index in the operation list, 0..9
  int32_t Smooth = 0;      // index in the smoothing list, 0..2
  std::string Width;       // the resize texts as typed
  std::string Height;
  bool operator==(const TProfile&) const = default;
};

// Reads section "Profile" of fileName; every missing key (or an integer key that is not a
// number) takes the field of defaults. A missing file gives defaults as a whole.
void LoadProfile(const std::string& fileName, TProfile& profile, const TProfile& defaults);
// Writes the six keys into section "Profile", keeping every other line of an existing file.
// Throws Exception("Unable to write to <fileName>") when the file cannot be written.
void SaveProfile(const std::string& fileName, const TProfile& profile);
// Names (without folder) of the entries of folder whose names end in ".pfl", compared without
// regard to case as the original platform did: hidden files and folders included, in the order
// the directory lists them (unsorted). An unreadable folder gives an empty list.
std::vector<std::string> ListProfileFiles(const std::string& folder);

}  // namespace kavlo
