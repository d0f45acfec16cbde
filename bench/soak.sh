#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak test of kavlo-batch over many small files read from a list: shows that the time per file
# and the peak memory stay flat as the list grows (1,000 files against 5,000 by default).
#
#   bench/soak.sh [--counts 1000,5000] [--runs N] [--format png|bmp|jpg|tga] [--jobs N] [--replace]
#
# --replace: every timed run overwrites the outputs of the run before (-p ''), so each save
# replaces a file and is synced to the disk; set KAVLO_BENCH_RAM to a folder on a disk for that.
# The pictures (64x48 24-bit BMPs, each a different tile of one plasma picture) are made once
# with ImageMagick in ${XDG_CACHE_HOME:-~/.cache}/kavlo-bench/soak; every run works in RAM
# (/dev/shm/kavlo-bench/soak) on hard links to them, and reads its list with
# "find ... -print0 | kavlo-batch -0 --files-from - ...".
# kavlo-batch is taken from ${BUILD_DIR:-build}/kavlo-batch (see bench/compare.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
KAVLO=$BUILD_DIR/kavlo-batch
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/kavlo-bench
RAM=${KAVLO_BENCH_RAM:-/dev/shm/kavlo-bench}

COUNTS=1000,5000
RUNS=3
FORMAT=png
JOBS=2
REPLACE=0
while [ $# -gt 0 ]; do
  case $1 in
    --counts) COUNTS=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --format) FORMAT=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --replace) REPLACE=1; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
[ -x "$KAVLO" ] || { echo "$KAVLO is not built; see bench/compare.sh --help" >&2; exit 1; }
for tool in convert hyperfine /usr/bin/time jq; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run bench/compare.sh once (it installs the tools)" >&2; exit 1; }
done

IFS=, read -r -a counts <<<"$COUNTS"
MAX=0
for n in "${counts[@]}"; do [ "$n" -gt "$MAX" ] && MAX=$n; done

# One plasma picture of 100 x ceil(MAX/100) tiles of 64x48, cut up by a single ImageMagick
# process (its policy refuses very tall pictures, so the tiles are laid out in a grid).
POOL=$CACHE/soak/bmp-$MAX
if [ ! -f "$POOL/complete" ]; then
  echo "Making $MAX pictures of 64x48 in $POOL (once) ..." >&2
  rm -rf "$POOL"; mkdir -p "$POOL"
  rows=$(((MAX + 99) / 100))
  convert -seed 7 -size "6400x$((48 * rows))" plasma:fractal -crop 64x48 +repage \
    -scene 0 "BMP3:$POOL/p%05d.bmp"
  # drop the tiles of the last grid row beyond MAX
  find "$POOL" -name 'p*.bmp' | sort | tail -n +$((MAX + 1)) | xargs -r rm -f
  [ "$(find "$POOL" -name '*.bmp' | wc -l)" -eq "$MAX" ] || { echo "picture generation failed" >&2; exit 1; }
  touch "$POOL/complete"
fi

# A copy in RAM, from which every run's folder is hard-linked.
RAMPOOL=$RAM/soak/pool-$MAX
if [ "$(find "$RAMPOOL" -name '*.bmp' 2>/dev/null | wc -l)" -ne "$MAX" ]; then
  rm -rf "$RAMPOOL"; mkdir -p "$RAMPOOL"
  cp "$POOL"/*.bmp "$RAMPOOL"/
fi
printf '%-7s %9s %10s %12s %12s %11s %9s  %s\n' files "median s" "range s" "ms per file" "CPU ms/file" "max RSS MB" \
  "outputs" load
declare -A median rss cpu
for n in "${counts[@]}"; do
  src=$RAM/soak/src-$n
  # The first n pictures, hard-linked afresh before every run so no output of a previous run
  # is in the list.
  prepare="rm -rf '$src' && mkdir -p '$src' && find '$RAMPOOL' -name '*.bmp' | sort | head -n $n | xargs ln -t '$src'"
  cmd="find '$src' -name '*.bmp' -print0 | '$KAVLO' -0 --files-from - -j $JOBS --format $FORMAT --quiet"
  load=$(cut -d' ' -f1 /proc/loadavg)
  if [ "$REPLACE" = 1 ]; then
    # The folder is made once; the warm-up run writes the outputs that every timed run replaces.
    cmd="$cmd -p ''"
    bash -c "$prepare"
    hyperfine --style none --warmup 1 --runs "$RUNS" --export-json "$RAM/soak/run-$n.json" "$cmd" >/dev/null
  else
    hyperfine --style none --warmup 1 --runs "$RUNS" --prepare "$prepare" \
      --export-json "$RAM/soak/run-$n.json" "$cmd" >/dev/null
  fi
  read -r med lo hi < <(jq -r '.results[0] | "\(.median) \(.min) \(.max)"' "$RAM/soak/run-$n.json")
  [ "$REPLACE" = 1 ] || bash -c "$prepare"
  # one more run for the peak memory and the processor time (user + system) it took
  /usr/bin/time -f '%M %U %S' -o "$RAM/soak/rss-$n" bash -c "$cmd"
  if [ "$FORMAT" = bmp ] && [ "$REPLACE" = 1 ]; then made=$(find "$src" -name 'p*.bmp' | wc -l)
  elif [ "$FORMAT" = bmp ]; then made=$(find "$src" -name 'np*.bmp' | wc -l)
  else made=$(find "$src" -name "*.$FORMAT" | wc -l); fi
  median[$n]=$med
  read -r rss[$n] user sys < <(tail -n1 "$RAM/soak/rss-$n")
  cpu[$n]=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  awk -v n="$n" -v med="$med" -v lo="$lo" -v hi="$hi" -v rss="${rss[$n]}" -v cpu="${cpu[$n]}" -v made="$made" \
      -v load="$load/$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    printf "%-7s %9.3f %10s %12.3f %12.3f %11.1f %9s  %s\n", n, med, sprintf("%.2f-%.2f", lo, hi), 1000 * med / n,
      1000 * cpu / n, rss / 1024, made "/" n, load }'
  [ "$made" -eq "$n" ] || echo "  warning: $made of $n outputs were written" >&2
done

if [ ${#counts[@]} -ge 2 ]; then
  first=${counts[0]}; last=${counts[-1]}
  awk -v a="$first" -v b="$last" -v ta="${median[$first]}" -v tb="${median[$last]}" \
      -v ra="${rss[$first]}" -v rb="${rss[$last]}" -v ca="${cpu[$first]}" -v cb="${cpu[$last]}" 'BEGIN {
    printf "\nper file: %.3f ms at %d files, %.3f ms at %d files (x%.2f); each file beyond %d costs %.3f ms\n",
      1000 * ta / a, a, 1000 * tb / b, b, (tb / b) / (ta / a), a, 1000 * (tb - ta) / (b - a)
    printf "processor time per file: %.3f ms at %d files, %.3f ms at %d files (x%.2f)\n",
      1000 * ca / a, a, 1000 * cb / b, b, (cb / b) / (ca / a)
    printf "max RSS: %.1f MB at %d files, %.1f MB at %d files (%+.1f MB)\n", ra / 1024, a, rb / 1024, b, (rb - ra) / 1024
  }'
fi
echo "jobs $JOBS, format $FORMAT$([ "$REPLACE" = 1 ] && echo ", replacing"), in $RAM, $(nproc) cores; uptime: $(uptime)"
