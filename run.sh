#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
# Without arguments the window starts; with arguments kavlo-batch runs with them.
set -euo pipefail
cd "$(dirname "$0")"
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
