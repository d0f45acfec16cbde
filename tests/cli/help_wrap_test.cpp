// SPDX-License-Identifier: GPL-3.0-or-later
// The help text laid out at 79 columns: descriptions filled again as paragraphs under their
// column, long choice lists broken after a "|", terms with their text; and the real --help fits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/help_wrap.h"
#include "cli/options.h"

namespace kavlo {
namespace {

// The width of the option column: a description starts after 38 characters, and its continuation
// lines are indented by as many blanks.
const std::string kCol(38, ' ');

// The limits can be counted out. In the paragraph case, 38 blanks and "one" to "eight" make 76
// columns, and " nine" would make 81. In the choice list, 18 columns and six groups of 10 make 78,
// so "ggg" moves to the next line.
TEST(HelpWrapTest, LaysOutEachKindOfLine) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"a short line stays", "  -h, --help                          show this text\n",
       "  -h, --help                          show this text\n"},
      {"a description and its continuation are one paragraph",
       "  -x, --example N                     one two three four five six seven eight nine ten\n" + kCol +
           "eleven\n",
       "  -x, --example N                     one two three four five six seven eight\n" + kCol +
           "nine ten eleven\n"},
      {"a choice list breaks after a bar and goes on at its column",
       "  -o, --operation " + std::string("aaaaaaaaa|bbbbbbbbb|ccccccccc|ddddddddd|eeeeeeeee|fffffffff|ggg") + "\n",
       "  -o, --operation aaaaaaaaa|bbbbbbbbb|ccccccccc|ddddddddd|eeeeeeeee|fffffffff|\n"
       "                  ggg\n"},
      {"a term's text goes on under itself",
       "  130  stopped by Ctrl+C: running files finish, no further file starts; a second one ends\n",
       "  130  stopped by Ctrl+C: running files finish, no further file starts; a\n"
       "       second one ends\n"},
      {"a plain line breaks at blanks",
       "Converts picture files; each result is written beside its source unless told otherwise.\n",
       "Converts picture files; each result is written beside its source unless told\notherwise.\n"},
  };
  // Whole strings are compared, final newline included; the label tells which layout failed.
  for (const Case& c : cases) EXPECT_EQ(WrapHelp(c.in), c.out) << c.what;
}

TEST(HelpWrapTest, TheHelpFitsSeventyNineColumns) {
  std::istringstream lines(cli::UsageText());
  int count = 0;
  // getline drops the newline, so only the visible text counts towards the limit.
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), kHelpWidth) << line;
  // Without this, an empty or cut help text would pass, as the loop would find no line that is too
  // long.
  EXPECT_GT(count, 50);
}

}  // namespace
}  // namespace kavlo
