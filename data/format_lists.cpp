// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the picture table's lists into an installed file at build time, so that the menu entry's
// MIME types, the metainfo's media types and the shell completion's extensions are the table's.
// Usage: kavlo_format_lists TEMPLATE OUTPUT
// Replaces @KAVLO_MIME_TYPES_DESKTOP@ ("image/bmp;...;"), @KAVLO_MIME_TYPES_METAINFO@ (one
// <mediatype> line each), @KAVLO_EXTENSION_PATTERN@ ("[bB][mM][pP]|[dD][iI][bB]|...") and the
// formats' names for prose: @KAVLO_READS@ ("... and JPEG XL"), @KAVLO_WRITES@ ("... or GIF"),
// @KAVLO_ANIMATES@ ("WebP, GIF and AVIF"), and @KAVLO_READS_RU@, @KAVLO_WRITES_RU@, @KAVLO_ANIMATES_RU@.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "picture/format_table.h"

namespace {

// Each letter in either case ("[jJ][pP][gG]"): the program reads photo.Jpg as it reads photo.jpg.
std::string AnyCase(const std::string& ext) {
  std::string out;
  for (char c : ext) {
    if (c >= 'a' && c <= 'z') out += std::string("[") + c + char(c - 'a' + 'A') + "]";
    else if (c >= 'A' && c <= 'Z') out += std::string("[") + char(c - 'A' + 'a') + c + "]";
    else out += c;
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();

  std::string desktop, metainfo, pattern;
  for (const std::string& type : kavlo::ReadableMimeTypes()) {
    desktop += type + ";";
    metainfo += (metainfo.empty() ? "" : "\n") + std::string("    <mediatype>") + type + "</mediatype>";
  }
  for (const std::string& ext : kavlo::ReadableExtensions()) pattern += (pattern.empty() ? "" : "|") + AnyCase(ext.substr(1));
  ReplaceAll(text, "@KAVLO_MIME_TYPES_DESKTOP@", desktop);
  ReplaceAll(text, "@KAVLO_MIME_TYPES_METAINFO@", metainfo);
  ReplaceAll(text, "@KAVLO_EXTENSION_PATTERN@", pattern);
  using kavlo::TFormatSelection;
  ReplaceAll(text, "@KAVLO_READS@", kavlo::FormatNamesText(TFormatSelection::Readable, " and "));
  ReplaceAll(text, "@KAVLO_WRITES@", kavlo::FormatNamesText(TFormatSelection::Writable, " or "));
  ReplaceAll(text, "@KAVLO_ANIMATES@", kavlo::FormatNamesText(TFormatSelection::Animated, " and "));
  ReplaceAll(text, "@KAVLO_READS_RU@", kavlo::FormatNamesText(TFormatSelection::Readable, " и "));
  ReplaceAll(text, "@KAVLO_WRITES_RU@", kavlo::FormatNamesText(TFormatSelection::Writable, " или "));
  ReplaceAll(text, "@KAVLO_ANIMATES_RU@", kavlo::FormatNamesText(TFormatSelection::Animated, " и "));

  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
