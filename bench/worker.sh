#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many tiny jobs three ways: 2,000 tiny PNG -> JPEG conversions through one resident
# kavlo-batch --worker, as 2,000 kavlo-batch processes, and as one batch run of 2,000 files.
#
#   bench/worker.sh [COUNT] [JOBS]     (default 2000 pictures, -j 1)
#
# kavlo-batch is taken from ${BUILD_DIR:-build}/kavlo-batch. Prints the wall seconds of each.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
COUNT=${1:-2000}
JOBS=${2:-1}
[ -x "$KAVLO" ] || { echo "$KAVLO is not built (cmake --build $BUILD_DIR --target kavlo-batch)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavlo-worker-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
# One tiny PNG (16x16) made by kavlo-batch from a hand-built Targa, copied COUNT times.
{
  printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x10\x00\x18\x00'
  for ((p = 0; p < 256; p++)); do printf '\x10\x80\xf0'; done
} > "$work/tiny.tga"
"$KAVLO" --quiet -f png -O "$work" "$work/tiny.tga"
for ((n = 1; n <= COUNT; n++)); do cp "$work/tiny.png" "$work/src/p$n.png"; done
for ((n = 1; n <= COUNT; n++)); do
  printf '{"id":%d,"source":"%s/src/p%d.png","output_dir":"%s/out-worker"}\n' "$n" "$work" "$n" "$work"
done > "$work/jobs"

seconds() {  # wall seconds of the command
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
per_process() {
  for ((n = 1; n <= COUNT; n++)); do "$KAVLO" --quiet -f jpg -O "$work/out-processes" "$work/src/p$n.png"; done
}

worker=$(seconds sh -c "'$KAVLO' --worker -j $JOBS -f jpg < '$work/jobs' > '$work/worker.jsonl'")
batch=$(seconds "$KAVLO" --quiet -j "$JOBS" -f jpg -O "$work/out-batch" -r "$work/src")
processes=$(seconds per_process)
converted=$(grep -c '"outcome":"converted"' "$work/worker.jsonl" || true)
[ "$converted" -eq "$COUNT" ] || { echo "the worker converted $converted of $COUNT" >&2; exit 1; }
printf '%d tiny PNG -> JPEG, -j %d\n' "$COUNT" "$JOBS"
printf '  one --worker      %8.3f s\n' "$worker"
printf '  one batch run     %8.3f s\n' "$batch"
printf '  %d processes    %8.3f s\n' "$COUNT" "$processes"
awk -v w="$worker" -v b="$batch" -v p="$processes" \
  'BEGIN { printf "  worker / batch %.2f, processes / worker %.1f\n", w / b, p / w }'
