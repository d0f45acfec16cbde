#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh --test
BUILD_DIR=${BUILD_DIR:-build}
EXTRA=()
[ "${CI:-}" = "true" ] && EXTRA+=(-DKAVLO_WERROR=ON)
# ./run.sh may have made the folder without the tests.
cmake -S . -B "$BUILD_DIR" -G Ninja -DKAVLO_BUILD_TESTS=ON "${EXTRA[@]}" "$@" >/dev/null
cmake --build "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
