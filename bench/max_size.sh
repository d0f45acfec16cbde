#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What --max-size costs and gives: the bench corpus's photos (made by compare.sh) converted once
# at the quality in force (one encode each) and once under a target size (the quality search),
# both with -j 1; the wall time of each pass, per file, and their ratio; then every output's
# size against the target, and the quality chosen per photo from --dry-run --estimate (whose
# size must equal the file the run wrote).
# Usage: bench/max_size.sh [SIZE (default 200K)] [FORMAT (default jpg)] [QUALITY (default 100)]
#        [more kavlo-batch options for both passes, e.g. --jpeg-optimize]
set -euo pipefail
size=${1:-200K}
format=${2:-jpg}
quality=${3:-100}
shift $(( $# < 3 ? $# : 3 ))
extra=("$@")
exe=$(realpath "${BUILD_DIR:-build}/kavlo-batch")
corpus=${XDG_CACHE_HOME:-$HOME/.cache}/kavlo-bench/corpus-v1/jpg
[ -d "$corpus" ] || { echo "no corpus in $corpus: run bench/compare.sh once" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kavlo-maxsize.XXXXXX")
trap 'rm -rf "$work"' EXIT
mapfile -t photos < <(find "$corpus" -maxdepth 1 -name '*.jpg' | sort)
n=${#photos[@]}

now() { date +%s.%N; }
pass() {  # pass NAME ARGS...: converts every photo into $work/NAME, prints the seconds taken
  local out=$work/$1
  shift
  mkdir -p "$out"
  local t0 t1
  t0=$(now)
  "$exe" --quiet -f "$format" -q "$quality" -O "$out" -j 1 "${extra[@]}" "$@" "${photos[@]}" >/dev/null 2>"$out.err" || true
  t1=$(now)
  echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }'
}

plain=$(pass plain)
sized=$(pass sized --max-size "$size")
echo "$n photos to $format, quality $quality ${extra[*]}, kavlo-batch -j 1, load $(cut -d' ' -f1 /proc/loadavg)"
awk -v n="$n" -v p="$plain" -v s="$sized" -v size="$size" 'BEGIN {
  printf "single encode:     %7.2f s  (%.3f s per file)\n", p, p / n
  printf "--max-size %-6s  %7.2f s  (%.3f s per file)  %.2fx\n", size, s, s / n, s / p }'

limit=$(case $size in *[kK]) echo $(( ${size%?} * 1000 ));; *[mM]) echo $(( ${size%?} * 1000000 ));; *) echo "$size";; esac)
over=0
printf '\n%-40s %12s %12s %8s\n' photo "bytes (q$quality)" "bytes (max)" quality
"$exe" --dry-run --estimate -f "$format" -q "$quality" -O "$work/sized" "${extra[@]}" --max-size "$size" "${photos[@]}" 2>/dev/null |
while IFS= read -r line; do
  src=${line%% -> *}
  name=$(basename "$src" .jpg)
  out=$(ls "$work/sized/$name".* 2>/dev/null | head -1)
  full=$(stat -c %s "$(ls "$work/plain/$name".* | head -1)")
  written=$(stat -c %s "$out")
  estimated=$(sed -E 's/.*\(([0-9]+) .*/\1/' <<<"$line")
  q=$(sed -nE 's/.*(quality|качество) ([0-9]+).*/\2/p' <<<"$line")
  [ "$estimated" = "$written" ] || echo "  estimate $estimated differs from the file written ($written)"
  flag=""
  [ "$written" -le "$limit" ] || flag="  OVER"
  printf '%-40s %12s %12s %8s%s\n' "$name" "$full" "$written" "${q:-?}" "$flag"
done
over=$(find "$work/sized" -type f -size +"${limit}"c | wc -l)
echo "outputs over $limit bytes: $over of $n"
