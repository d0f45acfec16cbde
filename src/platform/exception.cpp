// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exception.h"

namespace kavlo {

// Replaces the first "%s" with arg and returns the pattern unchanged without one; a "%s" inside
// arg is not expanded.
std::string FormatMessage(const std::string& pattern, const std::string& arg) {
  std::string out;
  auto pos = pattern.find("%s");
  if (pos == std::string::npos) return pattern;
  out.reserve(pattern.size() + arg.size());
  out.append(pattern, 0, pos).append(arg).append(pattern, pos + 2, std::string::npos);
  return out;
}

}  // namespace kavlo
