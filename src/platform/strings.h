// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform's whole-number conversion of texts typed by the user.
#include <cstdint>
#include <string>

namespace kavlo {

// After leading blanks (0x20): an optional '+' or '-' and decimal digits, or '$' and hexadecimal
// digits, up to the end of the text, with a value that fits a signed 32-bit integer. True and
// value set when the text is such a number; false and value untouched otherwise.
bool TryStrToInt(const std::string& text, int32_t& value);
// The number, or fallback when the text is not one.
int32_t StrToIntDef(const std::string& text, int32_t fallback);

}  // namespace kavlo
