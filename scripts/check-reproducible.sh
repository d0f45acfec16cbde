#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package twice from this tree, in two folders of different names and depths,
# as a packager would (no compiler cache, no tests, no benchmarks), and compares the two .deb
# files. SOURCE_DATE_EPOCH is the last commit's time unless set.
# Usage: scripts/check-reproducible.sh [CMAKE_OPTION...]   (e.g. -DKAVLO_BUILD_APP=OFF)
set -euo pipefail
cd "$(dirname "$0")/.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

debs=()
for dir in "$work/a/kavlo" "$work/second/place/kavlo-source"; do
  mkdir -p "$dir"
  # The tree as it is, tracked and new files alike, without build folders.
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$dir"
  else
    tar -c --exclude='./build*' . | tar -x -C "$dir"
  fi
  cmake -S "$dir" -B "$dir/build" -G Ninja -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir/build" >/dev/null
  (cd "$dir/build" && cpack -G DEB >/dev/null)
  debs+=("$(ls "$dir"/build/kavlo_*.deb)")
done

sha256sum "${debs[@]}"
if ! cmp -s "${debs[0]}" "${debs[1]}"; then
  echo "the two builds differ:" >&2
  for i in 0 1; do mkdir -p "$work/x$i" && dpkg-deb -R "${debs[$i]}" "$work/x$i"; done
  diff -rq "$work/x0" "$work/x1" >&2 || true
  exit 1
fi
echo "two builds give the same package"
