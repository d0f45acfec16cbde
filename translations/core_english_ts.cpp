// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the core's English texts (convert/translations.h) as a Qt Linguist file, so that the
// window's translation carries exactly the pairs kavlo-batch uses.
#include <cstdio>
#include <string>

#include "convert/translations.h"

namespace {

// Generates a translation file by walking EnglishTexts once and printing each pair as a message,
// with the Russian text as source. Both texts pass through Xml first, since a bare & or < would
// make the file malformed. Xml works byte by byte, so UTF-8 sequences pass unchanged; it needs a
// terminated, non-null string.
std::string Xml(const char* text) {
  std::string out;
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *text; break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a file that could not be opened or closed.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ts\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
             "<TS version=\"2.1\" language=\"en\" sourcelanguage=\"ru\">\n<context>\n    <name>Core</name>\n",
             file);
  for (const kavlo::TTranslation& entry : kavlo::EnglishTexts())
    std::fprintf(file, "    <message>\n        <source>%s</source>\n        <translation>%s</translation>\n    </message>\n",
                 Xml(entry.Source).c_str(), Xml(entry.English).c_str());
  std::fputs("</context>\n</TS>\n", file);
  // Output still buffered is written by fclose, so its result has to decide the exit status.
  return std::fclose(file) == 0 ? 0 : 1;
}
