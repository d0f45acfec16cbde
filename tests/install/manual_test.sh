#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages as `man` shows them in an 80-column terminal: no warnings from the
# formatter, no line wider than the terminal, no word broken by hyphenation, no markup left
# showing, and the sections a user looks for.
# Usage: manual_test.sh PAGE...   (roff files, gzipped or not)
set -uo pipefail
export LC_ALL=C.UTF-8 MANWIDTH=80
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in "$@"; do
  name=${page##*/}
  err=$(mktemp)
  text=$(man --warnings -E UTF-8 -P cat -l "$page" 2>"$err")
  [ -s "$err" ] && fail "$name: the formatter warns: $(cat "$err")"
  rm -f "$err"
  [ -n "$text" ] || { fail "$name: renders to nothing"; continue; }
  while IFS= read -r line; do
    [ ${#line} -le 80 ] || fail "$name: a line of ${#line} columns: $line"
    case $line in
      *‐) fail "$name: a word broken by hyphenation: $line" ;;
    esac
    case $line in
      .*|*'\f'*|*'\-'*|*'\('*|*'\e'*) fail "$name: markup shows: $line" ;;
    esac
  done <<<"$text"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$name: no $section section"
  done
  grep -q "example\.org" <<<"$text" && fail "$name: a placeholder address"
done

[ $failures -eq 0 ] && echo "manual pages: all $# render cleanly at 80 columns"
exit $(( failures > 0 ))
