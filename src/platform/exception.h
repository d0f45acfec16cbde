// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one failure kind the picture code raises: a fixed English message.
#include <stdexcept>
#include <string>

namespace kavlo {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// "Cannot open file %s"-style messages: the path put in place of %s.
std::string FormatMessage(const std::string& pattern, const std::string& arg);

}  // namespace kavlo
