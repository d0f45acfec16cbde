#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the packages of this commit a second time as scripts/build-deb.sh does, and compares them
# with a first build byte for byte: the second in a folder of another name and depth, three days
# later by the clock (faketime), under umask 0002, without its tests, and neither build told
# SOURCE_DATE_EPOCH. The first is FIRST_OUT_DIR's (built there first, under umask 022, when absent).
# Usage: scripts/check-reproducible.sh [FIRST_OUT_DIR]   (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
unset SOURCE_DATE_EPOCH CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
command -v faketime >/dev/null || { echo "faketime is missing (scripts/install-deps.sh --ci installs it)" >&2; exit 1; }
first=$(realpath -m "${1:-build-deb}")
if ! ls "$first"/kavlo_*_*.deb >/dev/null 2>&1; then
  (umask 022 && DEB_BUILD_OPTIONS=nocheck bash scripts/build-deb.sh "$first" >/dev/null)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
second=$work/second/place/kavlo-packages
(umask 0002 && DEB_BUILD_OPTIONS=nocheck faketime -f '+3d' bash scripts/build-deb.sh "$second" >/dev/null)

status=0
for f in "$first"/*.deb "$first"/*.dsc "$first"/*.tar.xz; do
  name=${f##*/}
  if cmp -s "$f" "$second/$name"; then
    echo "same: $name"
    continue
  fi
  status=1
  echo "the two builds differ: $name" >&2
  case $name in
    *.deb)
      mkdir -p "$work/x1/$name" "$work/x2/$name"
      dpkg-deb -R "$f" "$work/x1/$name" && dpkg-deb -R "$second/$name" "$work/x2/$name" || true
      diff -rq "$work/x1/$name" "$work/x2/$name" >&2 || true
      dpkg-deb -c "$f" >"$work/c1" && dpkg-deb -c "$second/$name" >"$work/c2" || true
      diff "$work/c1" "$work/c2" | head -n 20 >&2 || true ;;
  esac
done
[ $status -eq 0 ] && echo "two builds give the same packages"
exit $status
