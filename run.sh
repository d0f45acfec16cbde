#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the program.
# Without arguments the window starts; with arguments kavlo-batch runs with them.
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open; convert with kavlo-batch through this script instead: ./run.sh --help, ./run.sh -f png photo.jpg" >&2
  exit 1
fi
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" >&2
if [ $# -gt 0 ]; then
  if [ -x "$BUILD_DIR/kavlo-batch" ]; then exec "$BUILD_DIR/kavlo-batch" "$@"; fi
elif [ -x "$BUILD_DIR/kavlo" ]; then
  exec "$BUILD_DIR/kavlo"
elif [ -x "$BUILD_DIR/kavlo-batch" ]; then
  exec "$BUILD_DIR/kavlo-batch" --help
fi
echo "Everything is built; no front end is built yet." >&2
