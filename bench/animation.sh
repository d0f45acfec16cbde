#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Animation benchmark: a 100-frame 640x480 GIF to animated WebP, GIF and AVIF at half size, kavlo-batch
# against ImageMagick (convert in.gif -coalesce -resize 50% out) where it is installed, with
# gif2webp (full size: it cannot resize) and gifsicle --resize as floors where installed. Prints
# the median wall time of RUNS runs and the peak memory of one run per tool.
#
#   bench/animation.sh [RUNS]      (kavlo-batch from ${BUILD_DIR:-build}; see bench/README.md)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
RUNS=${1:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cc -O2 "$ROOT/bench/animated_gif.c" -o "$WORK/animated_gif" -lgif
"$WORK/animated_gif" 640 480 100 "$WORK/in.gif"

# name, then the command (run in $WORK, output under out/)
measure() {
  local name=$1; shift
  local times=()
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/out"; mkdir "$WORK/out"
    local start end
    start=$(date +%s%N)
    (cd "$WORK" && "$@") >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  rm -rf "$WORK/out"; mkdir "$WORK/out"
  local peak
  peak=$( (cd "$WORK" && /usr/bin/time -f %M "$@") 2>&1 >/dev/null | tail -n1)
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  printf '%-34s %8s ms %8s KB peak\n' "$name" "$median" "$peak"
}

measure "kavlo gif->webp half q75" "$KAVLO" -f webp -o half -q 75 -O out in.gif
measure "kavlo gif->gif half" "$KAVLO" -f gif -o half -O out in.gif
measure "kavlo gif->avif half q75" "$KAVLO" -f avif -o half -q 75 -O out in.gif
if command -v convert >/dev/null; then
  measure "imagemagick gif->webp half q75" convert in.gif -coalesce -resize 50% -quality 75 out/o.webp
  measure "imagemagick gif->gif half" convert in.gif -coalesce -resize 50% out/o.gif
fi
command -v gif2webp >/dev/null && measure "gif2webp q75 (full size, floor)" gif2webp -quiet -lossy -q 75 in.gif -o out/o.webp
command -v gifsicle >/dev/null && measure "gifsicle --resize (floor)" gifsicle --resize 320x240 in.gif -o out/o.gif
exit 0
