#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many tiny files in one run: the per-file cost of placing outputs (their records, the name
# claims, no sync of new files). 2,000 8x8 BMPs to PNG into a fresh folder, with and without
# --skip-existing, then the same command once more (everything skipped); the fastest and the
# median wall time of RUNS runs of each kavlo-batch given, run in turns so that they share the
# machine's moods (on a shared machine the fastest run is the steadier figure).
#
#   bench/tiny_files.sh [RUNS] [KAVLO-BATCH ...]    (default 7 runs, ${BUILD_DIR:-build}/kavlo-batch)
#   JOBS=1 bench/tiny_files.sh ...                  (-j JOBS, default auto)
#
# Compare a build with an older one: build the old commit's kavlo-batch in a folder of its own
# (git archive OLD | tar -x -C /tmp/old; cmake -S /tmp/old -B /tmp/old/build ...) and name both.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR = /* ]] || BUILD_DIR=$ROOT/$BUILD_DIR
RUNS=${1:-7}
shift || true
BINARIES=("$@")
[ ${#BINARIES[@]} -gt 0 ] || BINARIES=("$BUILD_DIR/kavlo-batch")
for b in "${BINARIES[@]}"; do [ -x "$b" ] || { echo "$b is not built" >&2; exit 1; }; done
COUNT=${COUNT:-2000}

work=$(mktemp -d "${TMPDIR:-/tmp}/kavlo-tiny.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"${BINARIES[0]}" --quiet -f bmp --fit 8x8 -O "$work" "$ROOT/data/kavlo-screenshot.png"
for i in $(seq 1 "$COUNT"); do cp "$work/kavlo-screenshot.bmp" "$work/in/p$i.bmp"; done

now_ms() { date +%s%N | cut -c1-13; }
# Milliseconds of one run of binary with the options, into a fresh folder ("again": into the
# folder of the run before).
one_run() {
  local binary=$1 fresh=$2; shift 2
  [ "$fresh" = fresh ] && rm -rf "$work/out"
  local start end
  start=$(now_ms)
  "$binary" --quiet -f png -j "${JOBS:-auto}" -O "$work/out" "$@" "$work/in" -r >/dev/null 2>&1 || true
  end=$(now_ms)
  echo $((end - start))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fastest() { sort -n | head -1; }
figure() { echo "$1" | tr ' ' '\n' | grep . | $2; }

declare -A times
for run in $(seq 1 "$RUNS"); do
  for i in "${!BINARIES[@]}"; do
    b=${BINARIES[$i]}
    times[$i,new]+="$(one_run "$b" fresh) "
    times[$i,skip]+="$(one_run "$b" fresh --skip-existing) "
    times[$i,again]+="$(one_run "$b" again --skip-existing) "
  done
done
echo "kavlo-batch, $COUNT files, -j ${JOBS:-auto}, $RUNS runs: fastest / median ms"
printf '%-50s %14s %14s %14s %10s\n' "" "new" "skip, new" "skip, rerun" "new, ratio"
base=""
for i in "${!BINARIES[@]}"; do
  row=()
  for kind in new skip again; do
    row+=("$(figure "${times[$i,$kind]}" fastest) / $(figure "${times[$i,$kind]}" median)")
  done
  new=$(figure "${times[$i,new]}" fastest)
  [ -n "$base" ] || base=$new
  printf '%-50s %14s %14s %14s %9.2fx\n' "${BINARIES[$i]}" "${row[0]}" "${row[1]}" "${row[2]}" \
    "$(echo "$new $base" | awk '{print $1 / $2}')"
done
