#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tab completion of kavlo-batch, driven as bash drives it: the choices come from the program's
# --help, so every format and operation the help names must complete.
# Usage: completion_test.sh COMPLETION_SCRIPT KAVLO_BATCH
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
exe=$2
cd "$(mktemp -d)" && touch photo.jpg Shot.PNG Holiday.Jpg clip.heic notes.txt profile.pfl && mkdir pics

failures=0
complete_line() {  # prints the candidates for the words given, the last one being completed
  COMP_WORDS=("$exe" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_LINE=${COMP_LINE// = /=}  # "--scale=" is typed without blanks; bash splits it at "="
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kavlo_batch "$exe" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {  # expect "candidates" words...
  local want=$1 got
  shift
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: kavlo-batch $* -> '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

# A choice list too long for a line goes on on the next one after its last "|".
help=$("$exe" --help | sed -e ':a' -e '/^ *-.*|$/{N;s/|\n */|/;ba' -e '}')
# Every choice list of the help completes after its short and long option.
lists=0
while read -r short long list; do
  lists=$((lists + 1))
  want=$(tr '|' '\n' <<<"$list" | grep -v '^[A-Z]*$' | sort | tr '\n' ' ')
  expect "$want" "$long" ''
  [ "$short" = - ] || expect "$want" "$short" ''
done < <(sed -nE 's/^ +(-[a-z0-9])?,? *(--[a-z-]+) ([a-z0-9A-Z]+\|[a-z0-9|A-Z]+).*/\1 \2 \3/p' <<<"$help" | sed 's/^ /- /')
[ $lists -ge 5 ] || { echo "FAIL: only $lists choice lists found in --help"; failures=$((failures + 1)); }

# The words typed (the last one being completed) and what Tab offers.
while IFS='|' read -r words want; do
  eval "set -- $words"
  expect "$want" "$@"
done <<'CASES'
--format p                     |png 
-j ''                          |auto 
--profile pro                  |profile.pfl 
--s                            |--safe-jpeg --scale --shard --sharpen --shrink-only --sizes --skip-existing --smooth --spaces --strict-size --strip-location --subdir 
ph                             |photo.jpg 
''                             |Holiday.Jpg Shot.PNG clip.heic photo.jpg pics 
Hol                            |Holiday.Jpg 
n                              |
-f png ''                      |Holiday.Jpg Shot.PNG clip.heic photo.jpg pics 
--quality ''                   |
-q ''                          |
--fit ''                       |
--scale ''                     |
--long-edge ''                 |
--width ''                     |
-p ''                          |
--subdir ''                    |
-O ''                          |pics 
--output-dir p                 |pics 
--base ''                      |pics 
--report ''                    |Holiday.Jpg Shot.PNG clip.heic notes.txt photo.jpg pics profile.pfl 
--scale = ''                   |
--max-size ''                  |
--e                            |--estimate 
CASES
[ $failures -eq 0 ] && echo "completion: all cases pass"
exit $(( failures > 0 ))
