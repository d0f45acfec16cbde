// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --version text both programs print, in GNU's form: name and version, copyright, licence
// and the absence of warranty.
#include <string>

namespace kavlo {

// The project's version, set once in the build (project(... VERSION ...)).
inline constexpr const char* kVersion = KAVLO_VERSION;

std::string VersionText(const std::string& program);

}  // namespace kavlo
