// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/strings.h"

namespace kavlo {

// Parses a whole text as a decimal or '$' hexadecimal integer, summing in 64 bits and checking the
// range after each digit. value is assigned only once the last character has been accepted, and
// StrToIntDef uses the returned flag to choose between it and the fallback.
bool TryStrToInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i == n) return false;
  int64_t result = 0;
  if (text[i] == '$') {
    ++i;
    if (i == n) return false;
    for (; i < n; ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      result = result * 16 + digit;
      // Checking at each digit keeps result far from 64-bit overflow however long the text is.
      // "$80000000" is refused, not wrapped to a negative number.
      if (result > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(result);
    return true;
  }
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    if (i == n) return false;
  }
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -result : result);
  return true;
}

int32_t StrToIntDef(const std::string& text, int32_t fallback) {
  int32_t value = fallback;
  return TryStrToInt(text, value) ? value : fallback;
}

}  // namespace kavlo
