// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --profile by name, as the window lists profiles: "Default" (the built-in choices) and the
// saved ones ("web" or "web.pfl") in the profile folders of the program (settings/places.h).
// A path to a file that exists is always that file.
#include <optional>
#include <string>

namespace kavlo::cli {

enum class TProfileKind { File, Default, Missing };

// What value stands for; path gets the file to read (Kind File). byName false: only a file path
// counts (a job of --worker reads no folder of the worker's).
TProfileKind ResolveProfile(const std::string& value, bool byName, std::string& path);

}  // namespace kavlo::cli
