// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visual-styles manifest written beside the executable at every start.
#include <string>

namespace kavlo {

// Writes "<executable path>.manifest" with name and description on its lines 5 and 9.
// False (after one line on stderr) when it cannot be written; the start goes on regardless.
bool WriteManifest(const std::string& Name, const std::string& Description);

}  // namespace kavlo
