// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/version.h"

namespace kavlo {

// Joins the program name, kVersion and the fixed licence lines into one text that ends in a line
// feed, ready to print as it stands.
std::string VersionText(const std::string& program) {
  return program + " (KAVLO) " + kVersion +
         "\n"
         "Copyright (C) 2026 The KAVLO project\n"
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kavlo
