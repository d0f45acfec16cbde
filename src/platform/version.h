// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --version text both programs print, in GNU's form: name and version, copyright, licence
// and the absence of warranty.
#include <string>

namespace kavlo {

// This build's version: the release of project(... VERSION ...), or RELEASE+gitN.HASH for a
// build N commits after it (scripts/version.sh). Written by the build into build_version.cpp.
extern const char* const kVersion;

std::string VersionText(const std::string& program);

}  // namespace kavlo
