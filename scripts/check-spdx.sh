#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the tree (code, build files, scripts, installed texts that can hold a
# comment) names the project's licence in one of its first lines. Lists the files that do not.
# Usage: scripts/check-spdx.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
readonly line='SPDX-License-Identifier: GPL-3.0-or-later'

# The files git tracks, or, outside a checkout (a release tarball, a package build), the files
# of the source folders and the top folder, never what a build wrote beside them (build*/,
# debhelper's obj-*/ and debian/ trees).
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$( (find . -maxdepth 1 -type f; find src tests fuzz bench scripts data translations .ci -type f 2>/dev/null) |
    sed 's|^\./||')
fi

missing=()
while IFS= read -r f; do
  case $f in
    fuzz/seeds/*|*/fixtures/*) continue ;;  # test data, not source
    *.cpp|*.h|*.c|CMakeLists.txt|*/CMakeLists.txt|*.cmake|*.sh|*.bash|.ci/run|*.h2m|*.svg|*.supp) ;;
    data/changelog.in) continue ;;  # a Debian changelog has no comment syntax
    *.in) ;;
    *) continue ;;
  esac
  [ -f "$f" ] || continue
  head -n 3 "$f" | grep -qF "$line" || missing+=("$f")
done <<<"$files"

if [ ${#missing[@]} -gt 0 ]; then
  echo "These files lack the line '$line' near their top:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "licence lines: every source file has one"
