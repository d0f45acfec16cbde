// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help_wrap.h"

#include <sstream>
#include <vector>

namespace kavlo {

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Fills words after `first` (the start of the first line) and `indent` (every further line).
void Fill(std::string& out, const std::string& first, const std::string& indent,
          const std::vector<std::string>& words, size_t width) {
  std::string line = first;
  bool empty = true;
  for (const std::string& w : words) {
    if (!empty && line.size() + 1 + w.size() > width) {
      out += line + "\n";
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + w;
    empty = false;
  }
  out += line + "\n";
}

bool IsOptionLine(const std::string& line) {
  const size_t at = line.find_first_not_of(' ');
  return at != std::string::npos && at > 0 && line[at] == '-';
}

// The option column of a line ends at the description column: two blanks before it, a word at it.
bool HasDescription(const std::string& line) {
  const size_t c = kHelpDescriptionColumn;
  return IsOptionLine(line) && line.size() > c && line[c] != ' ' && line[c - 1] == ' ' && line[c - 2] == ' ';
}

bool IsContinuation(const std::string& line) {
  const size_t c = kHelpDescriptionColumn;
  return line.size() > c && line.find_first_not_of(' ') == c;
}

// An option column too long for the width: break after the last "|" that fits.
void BreakOptionColumn(std::string& out, std::string line, size_t width) {
  const size_t space = line.rfind(' ', width);
  const std::string indent(space == std::string::npos ? 6 : space + 1, ' ');
  while (line.size() > width) {
    const size_t bar = line.rfind('|', width - 1);
    if (bar == std::string::npos || bar < indent.size()) break;
    out += line.substr(0, bar + 1) + "\n";
    line = indent + line.substr(bar + 1);
  }
  out += line + "\n";
}

}  // namespace

std::string WrapHelp(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::string out;
  const std::string descIndent(kHelpDescriptionColumn, ' ');
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (HasDescription(line) || (IsContinuation(line) && i > 0 && IsOptionLine(lines[i - 1]))) {
      // One option's description: its own line's part and the continuation lines below it.
      std::string head = HasDescription(line) ? line.substr(0, kHelpDescriptionColumn) : descIndent;
      std::string desc = line.substr(kHelpDescriptionColumn);
      while (i + 1 < lines.size() && IsContinuation(lines[i + 1])) desc += " " + lines[++i].substr(kHelpDescriptionColumn);
      Fill(out, head, descIndent, Words(desc), width);
    } else if (line.size() <= width) {
      out += line + "\n";
    } else if (IsOptionLine(line)) {
      BreakOptionColumn(out, line, width);
    } else {
      // A term and its text ("  130  stopped by ..."): the text goes on under itself.
      const size_t lead = line.find_first_not_of(' ');
      const size_t gap = line.find("  ", lead);
      const size_t text = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
      if (text != std::string::npos && text < width / 2) {
        Fill(out, line.substr(0, text), std::string(text, ' '), Words(line.substr(text)), width);
      } else {
        Fill(out, std::string(lead, ' '), std::string(lead, ' '), Words(line), width);
      }
    }
  }
  return out;
}

}  // namespace kavlo
