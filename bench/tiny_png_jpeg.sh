#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Thousands of tiny files against the peers: 20,000 1x1 PNGs to JPEG in one run, in RAM.
#   one core (taskset -c 0): kavlo-batch -j 1 against gm mogrify, mogrify (ImageMagick) and
#                            vipsthumbnail, each given the whole list in one process;
#   wide:                    kavlo-batch -j 15 against -j 2 (both unpinned).
# Prints the fastest and median wall time of RUNS runs of each, run in turns, and the ratios.
#
#   bench/tiny_png_jpeg.sh [RUNS]        (default 3; COUNT=20000, WIDE=15, NARROW=2)
#   BUILD_DIR=build-rel bench/tiny_png_jpeg.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
[ -x "$KAVLO" ] || { echo "$KAVLO is not built" >&2; exit 1; }
RUNS=${1:-3}
COUNT=${COUNT:-20000}
WIDE=${WIDE:-15}
NARROW=${NARROW:-2}

# Bench-only packages, installed once when missing (as bench/compare.sh does).
PACKAGES=(imagemagick graphicsmagick libvips-tools)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d "${KAVLO_BENCH_RAM:-/dev/shm}/kavlo-tinypng.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
convert -size 1x1 xc:'#3080c0' "PNG24:$work/one.png"
python3 - "$work/one.png" "$work/in" "$COUNT" <<'EOF'
import shutil, sys
src, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(1, count + 1):
    shutil.copyfile(src, f"{folder}/p{i}.png")
EOF

PEER_ENV=(env VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 OMP_THREAD_LIMIT=1)
ONE=(taskset -c 0)
now_ms() { date +%s%N | cut -c1-13; }
# Milliseconds of one run of the named tool into a fresh folder; the outputs are counted.
one_run() {
  rm -rf "$work/out"; mkdir "$work/out"
  local start end
  start=$(now_ms)
  case $1 in
    kavlo-1) "${ONE[@]}" "$KAVLO" --quiet -f jpg -j 1 -O "$work/out" "$work/in" -r ;;
    kavlo-wide) "$KAVLO" --quiet -f jpg -j "$WIDE" -O "$work/out" "$work/in" -r ;;
    kavlo-narrow) "$KAVLO" --quiet -f jpg -j "$NARROW" -O "$work/out" "$work/in" -r ;;
    gm) (cd "$work/in" && "${PEER_ENV[@]}" "${ONE[@]}" gm mogrify -output-directory "$work/out" -format jpg ./*.png) ;;
    im) (cd "$work/in" && "${PEER_ENV[@]}" "${ONE[@]}" mogrify -path "$work/out" -format jpg ./*.png) ;;
    vips) (cd "$work/in" && "${PEER_ENV[@]}" "${ONE[@]}" vipsthumbnail -s 1 -o "$work/out/%s.jpg" ./*.png) ;;
  esac >/dev/null 2>&1 || true
  end=$(now_ms)
  local made
  made=$(find "$work/out" -name '*.jpg' | wc -l)
  [ "$made" -eq "$COUNT" ] || echo "$1 made $made of $COUNT outputs" >&2
  echo $((end - start))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fastest() { sort -n | head -1; }
figure() { echo "$1" | tr ' ' '\n' | grep . | $2; }

TOOLS=(kavlo-1 gm im vips kavlo-narrow kavlo-wide)
declare -A times
for run in $(seq 1 "$RUNS"); do
  for t in "${TOOLS[@]}"; do times[$t]+="$(one_run "$t") "; done
done
echo "$COUNT 1x1 PNG -> JPEG, $RUNS runs: fastest / median ms (ratio: other's fastest / kavlo's)"
row() { printf '%-44s %16s %8s\n' "$1" "$(figure "${times[$2]}" fastest) / $(figure "${times[$2]}" median)" "$3"; }
ratio() { echo "$(figure "${times[$1]}" fastest) $(figure "${times[$2]}" fastest)" | awk '{printf "%.2fx", $1 / $2}'; }
row "kavlo-batch -j 1, taskset -c 0" kavlo-1 ""
row "gm mogrify, taskset -c 0" gm "$(ratio gm kavlo-1)"
row "mogrify (ImageMagick), taskset -c 0" im "$(ratio im kavlo-1)"
row "vipsthumbnail, taskset -c 0" vips "$(ratio vips kavlo-1)"
row "kavlo-batch -j $NARROW" kavlo-narrow ""
row "kavlo-batch -j $WIDE" kavlo-wide "$(ratio kavlo-narrow kavlo-wide)"
