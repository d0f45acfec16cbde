#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the program.
# Without arguments the window starts; with arguments kavlo-batch runs with them.
# Only what the two programs need is installed and built; ./test.sh adds the tests and their tools.
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open; convert with kavlo-batch through this script instead: ./run.sh --help, ./run.sh -f png photo.jpg" >&2
  exit 1
fi
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# A fresh build folder leaves the tests out; one that ./test.sh made keeps them configured, and
# only the programs are built here either way.
OPTIONS=()
[ -f "$BUILD_DIR/CMakeCache.txt" ] || OPTIONS+=(-DKAVLO_BUILD_TESTS=OFF)
cmake -S . -B "$BUILD_DIR" -G Ninja "${OPTIONS[@]}" >/dev/null
TARGETS=(kavlo-batch)
ninja -C "$BUILD_DIR" -t query kavlo >/dev/null 2>&1 && TARGETS+=(kavlo)
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" >&2
if [ $# -gt 0 ]; then
  if [ -x "$BUILD_DIR/kavlo-batch" ]; then exec "$BUILD_DIR/kavlo-batch" "$@"; fi
elif [ -x "$BUILD_DIR/kavlo" ]; then
  exec "$BUILD_DIR/kavlo"
elif [ -x "$BUILD_DIR/kavlo-batch" ]; then
  exec "$BUILD_DIR/kavlo-batch" --help
fi
echo "Everything is built; no front end is built yet." >&2
