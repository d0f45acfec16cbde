// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visual-styles manifest placed beside the program: its fixed 22 lines and their writing.
#include <string>

namespace kavlo {

// The 22 lines, each ended by "\r\n", with name on line 5 and description on line 9.
// XML's special characters in either are written as character references.
std::string ManifestText(const std::string& name, const std::string& description);

// "<executable path>.manifest".
std::string ManifestFileNameFor(const std::string& executablePath);

// Writes ManifestText to fileName, replacing any existing file whole. A failure is noted in one
// line on stderr and gives false; it never throws, as the program starts without the manifest.
bool WriteManifestFile(const std::string& fileName, const std::string& name, const std::string& description);

}  // namespace kavlo
