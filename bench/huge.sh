#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One picture at a time, kavlo-batch against libvips: a 91-megapixel JPEG (12749x7171) to JPEG
# at quality 90 and to half its size ("Плавно"), and a 12-megapixel photo (4000x3000) to AVIF
# at quality 60. Each command runs RUNS times (default 5) under /usr/bin/time; the table gives
# the median wall time and the median peak resident size of each tool, and kavlo's ratios.
#
#   BUILD_DIR=build-rel RUNS=3 bench/huge.sh [TASK...]      TASK: jpg half avif (default all)
#
# The pictures are made once by ImageMagick from a Debian wallpaper (mate-backgrounds), upscaled,
# into ${XDG_CACHE_HOME:-~/.cache}/kavlo-bench/huge; outputs go to RAM (/dev/shm). kavlo-batch
# runs with -j $(nproc), so the lone file gets every worker's share of the processors.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
RUNS=${RUNS:-5}
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/kavlo-bench/huge
WORK=${KAVLO_BENCH_RAM:-/dev/shm/kavlo-bench-huge}
JOBS=$(nproc)
TASKS=("$@")
[ ${#TASKS[@]} -gt 0 ] || TASKS=(jpg half avif)

[ -x "$KAVLO" ] || { echo "no $KAVLO: build kavlo-batch first (see bench/README.md)" >&2; exit 1; }
missing=()
command -v vips >/dev/null || missing+=(libvips-tools)
command -v convert >/dev/null || missing+=(imagemagick)
[ -x /usr/bin/time ] || missing+=(time)
[ -f /usr/share/backgrounds/mate/nature/Aqua.jpg ] || missing+=(mate-backgrounds)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]} ..." >&2
  apt-get install -y -q "${missing[@]}" >/dev/null
fi

mkdir -p "$CACHE"
HUGE=$CACHE/huge-91mp.jpg
PHOTO=$CACHE/photo-12mp.jpg
if [ ! -f "$HUGE" ]; then
  echo "Making $HUGE (once) ..." >&2
  convert /usr/share/backgrounds/mate/nature/Aqua.jpg -resize '12749x7171!' -quality 92 "$HUGE.part"
  mv "$HUGE.part" "$HUGE"
fi
if [ ! -f "$PHOTO" ]; then
  echo "Making $PHOTO (once) ..." >&2
  convert /usr/share/backgrounds/mate/nature/LadyBird.jpg -resize '4000x3000!' -quality 92 "$PHOTO.part"
  mv "$PHOTO.part" "$PHOTO"
fi

rm -rf "$WORK"
mkdir -p "$WORK/src" "$WORK/kavlo" "$WORK/vips"
cp "$HUGE" "$PHOTO" "$WORK/src/"
H=$WORK/src/huge-91mp.jpg
P=$WORK/src/photo-12mp.jpg

# Prints "seconds kilobytes" medians of RUNS runs of the command (outputs removed before each).
measure() {
  local times=() mems=() out
  for _ in $(seq "$RUNS"); do
    rm -f "$WORK"/kavlo/* "$WORK"/vips/*
    /usr/bin/time -o "$WORK/time" -f '%e %M' "$@" >/dev/null 2>&1
    out=$(tail -1 "$WORK/time")
    times+=("${out% *}")
    mems+=("${out#* }")
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$(printf '%s\n' "${mems[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}

printf '%-28s %10s %10s %10s %10s %8s %8s\n' task "kavlo s" "vips s" "kavlo MB" "vips MB" "time" "memory"
for task in "${TASKS[@]}"; do
  case $task in
    jpg)
      label="91 MP JPG->JPG q90"
      k=("$KAVLO" -j "$JOBS" --quiet -p '' -O "$WORK/kavlo" -f jpg -q 90 "$H")
      v=(vips copy "$H" "$WORK/vips/out.jpg[Q=90]") ;;
    half)
      label="91 MP JPG->1/2 JPG smooth"
      k=("$KAVLO" -j "$JOBS" --quiet -p '' -O "$WORK/kavlo" -f jpg -q 90 -o half -s smooth "$H")
      v=(vips resize "$H" "$WORK/vips/out.jpg[Q=90]" 0.5 --kernel linear) ;;
    avif)
      label="12 MP JPG->AVIF q60"
      k=("$KAVLO" -j "$JOBS" --quiet -p '' -O "$WORK/kavlo" -f avif -q 60 "$P")
      v=(vips copy "$P" "$WORK/vips/out.avif[Q=60,compression=av1,effort=3,subsample-mode=on]") ;;
    *) echo "unknown task $task" >&2; exit 2 ;;
  esac
  read -r ks km < <(measure "${k[@]}")
  read -r vs vm < <(measure "${v[@]}")
  printf '%-28s %10s %10s %10d %10d %8s %8s   (load %s)\n' "$label" "$ks" "$vs" $((km / 1000)) $((vm / 1000)) \
    "$(awk -v a="$ks" -v b="$vs" 'BEGIN {printf "%.2fx", a / b}')" \
    "$(awk -v a="$km" -v b="$vm" 'BEGIN {printf "%.2fx", a / b}')" "$(cut -d' ' -f1 /proc/loadavg)"
done
rm -rf "$WORK"
