#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One small file, one process: the wall time of converting a single small JPEG to JPEG, as scripts
# that call the converter once per file (find -exec, parallel -N1) pay it, kavlo-batch against
# ImageMagick's convert. ImageMagick is left out when it is not installed.
#
#   bench/one_file.sh [RUNS]        (default 50 runs of each, after 3 warm-up runs)
#
# kavlo-batch is taken from ${BUILD_DIR:-build}/kavlo-batch.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
RUNS=${1:-50}
[ -x "$KAVLO" ] || { echo "$KAVLO is not built (cmake --build $BUILD_DIR --target kavlo-batch)" >&2; exit 1; }
IM=""
for candidate in /usr/bin/convert-im6.q16 /usr/bin/magick /usr/bin/convert; do
  if [ -x "$candidate" ]; then IM=$candidate; break; fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kavlo-one-file.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The small file: the project's screenshot (820x576) as a JPEG made by kavlo-batch itself.
cp "$ROOT/data/kavlo-screenshot.png" "$work/small.png"
"$KAVLO" --quiet -f jpg -q 90 "$work/small.png"

# Mean wall milliseconds of RUNS runs of the command after 3 warm-up runs.
mean_ms() {
  local i start end
  for i in 1 2 3; do "$@" >/dev/null 2>&1; done
  start=$(date +%s%N)
  for ((i = 0; i < RUNS; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(((end - start) / RUNS / 1000))  # microseconds
}
mkdir "$work/out"
# An empty prefix overwrites the output, so every run does the same work.
kavlo_us=$(mean_ms "$KAVLO" --quiet -f jpg -q 90 -p "" -O "$work/out" "$work/small.jpg")
awk -v us="$kavlo_us" 'BEGIN { printf "%-28s %8.1f ms\n", "kavlo-batch -f jpg -q 90", us / 1000 }'
if [ -n "$IM" ]; then
  im_us=$(mean_ms "$IM" "$work/small.jpg" -quality 90 "$work/out/im.jpg")
  awk -v us="$im_us" 'BEGIN { printf "%-28s %8.1f ms\n", "ImageMagick convert", us / 1000 }'
  awk -v a="$kavlo_us" -v b="$im_us" 'BEGIN { printf "%-28s %8.2f\n", "ratio kavlo / ImageMagick", a / b }'
else
  echo "ImageMagick is not installed (apt-get install imagemagick): kavlo-batch alone measured"
fi
echo "runs: $RUNS each; 1-minute load: $(cut -d' ' -f1 /proc/loadavg)"
