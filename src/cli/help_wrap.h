// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help text laid out for an 80-column terminal and for help2man, whatever the lengths of the
// lines it is written with:
// - an option's description (from column 38 on its line, and the lines indented to column 38
//   below it) is one paragraph, filled again to the width;
// - an option column that runs past the width (a long choice list) breaks after a "|" and goes on
//   at the list's column on the next line;
// - any other long line breaks at blanks and goes on at its own indent.
#include <cstddef>
#include <string>

namespace kavlo {

inline constexpr size_t kHelpWidth = 79;
inline constexpr size_t kHelpDescriptionColumn = 38;

std::string WrapHelp(const std::string& text, size_t width = kHelpWidth);

}  // namespace kavlo
