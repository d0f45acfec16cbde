#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the version of the tree: the release set in CMakeLists.txt's project() line, and, for a
# build N commits after the commit that set it, RELEASE+gitN.HASH (ordered after RELEASE and
# before the next release by dpkg --compare-versions). A release tarball carries its version in
# .tarball-version; outside a git checkout without one, the release alone.
# With --timestamp: the time the tree was made, for SOURCE_DATE_EPOCH (the last commit's, the
# tarball's .tarball-timestamp, or the date of debian/changelog's last entry).
# Usage: scripts/version.sh [--timestamp] [SOURCE_DIR]
set -euo pipefail
want=version
if [ "${1:-}" = "--timestamp" ]; then want=timestamp; shift; fi
cd "${1:-$(dirname "$0")/..}"
in_git() {
  local top
  # Only this tree's own history counts, not that of a checkout it was unpacked into.
  top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$(cd "$top" && pwd -P)" = "$(pwd -P)" ]
}

if [ $want = timestamp ]; then
  if [ -s .tarball-timestamp ]; then
    cat .tarball-timestamp
  elif in_git; then
    git log -1 --format=%ct
  elif [ -f debian/changelog ]; then
    date -d "$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n1)" +%s
  else
    echo "no commit, tarball date or debian/changelog to take the time from" >&2
    exit 1
  fi
  exit 0
fi

if [ -s .tarball-version ]; then
  cat .tarball-version
  exit 0
fi
release=$(sed -n 's/^project(kavlo VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$release" ] || { echo "no project(kavlo VERSION ...) line in CMakeLists.txt" >&2; exit 1; }
if ! in_git; then
  echo "$release"
  exit 0
fi
# The commit that set the release (tags need not travel with a clone or a submission). When the
# history is cut short above it (a shallow clone), every commit present counts.
base=$(git log -1 --format=%H -S"project(kavlo VERSION $release " -- CMakeLists.txt 2>/dev/null || true)
if [ -n "$base" ]; then
  count=$(git rev-list --count "$base..HEAD")
else
  count=$(git rev-list --count HEAD)
fi
if [ "$count" -eq 0 ]; then
  echo "$release"
else
  echo "$release+git$count.$(git rev-parse --short=8 HEAD)"
fi
