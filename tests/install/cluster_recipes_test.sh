#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's recipes for long lists and clusters, run as printed: each ```sh block of the
# section "Long lists, many machines" with /shared, /photos and /out moved into a scratch folder,
# kavlo-batch taken from the build, Slurm's and Kubernetes' variables set as they set them. Each
# recipe converts every picture once, and run again (a stopped task started anew, some tasks
# still running) converts nothing twice.
# Usage: cluster_recipes_test.sh KAVLO_BATCH README
set -uo pipefail
kavlo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavlo-recipes.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$kavlo" "$work/bin/kavlo-batch"
export PATH="$work/bin:$PATH"

# The blocks, one file each.
awk -v out="$work/recipe" '
  /^## / { inside = ($0 ~ /^## Long lists, many machines/) }
  inside && /^```sh$/ { n++; body = 1; next }
  body && /^```$/ { body = 0; next }
  body { print > (out "-" n ".sh") }
' "$readme"
count=$(ls "$work"/recipe-*.sh 2>/dev/null | wc -l)
[ "$count" -eq 4 ] || fail "expected 4 recipes in the README, found $count"

# The recipe's paths moved into the scratch folder.
place() {
  sed -e "s#/shared#$work/shared#g" -e "s#\([ =']\)/photos#\1$work/photos#g" -e "s#\([ =']\)/out#\1$work/out#g" "$1"
}
# 30 small pictures in two folders below root, with names met twice.
pictures() {
  local root=$1 i
  mkdir -p "$root/a" "$root/b"
  [ -f "$work/kavlo-screenshot.bmp" ] || kavlo-batch --quiet -f bmp --fit 8x8 -O "$work" "$(dirname "$readme")/data/kavlo-screenshot.png"
  for i in $(seq 1 15); do
    cp "$work/kavlo-screenshot.bmp" "$root/a/p$i.jpg.bmp"
    cp "$work/kavlo-screenshot.bmp" "$root/b/p$i.jpg.bmp"
  done
}
# Outputs below folder: exactly want of them, none under a second name.
expect_outputs() {
  local folder=$1 want=$2 what=$3 got twice
  got=$(find "$folder" -name '*.png' | wc -l)
  twice=$(find "$folder" -name 'n*.png' | wc -l)
  [ "$got" -eq "$want" ] && [ "$twice" -eq 0 ] || fail "$what: $got outputs (want $want), $twice under the prefix"
}

# 1: one machine. The pictures are JPEGs by name only to match the recipe's find; they are BMPs.
if [ -f "$work/recipe-1.sh" ]; then
  pictures "$work/photos"
  for f in "$work"/photos/*/*.jpg.bmp; do mv "$f" "${f%.bmp}"; done
  for run in first again; do
    (cd "$work" && bash <(place "$work/recipe-1.sh")) || fail "one machine ($run) exits $?"
    expect_outputs "$work/photos" 30 "one machine ($run)"
  done
  rm -rf "$work/photos"
fi

# 2: GNU parallel over the login file, ":" being this machine.
if [ -f "$work/recipe-2.sh" ]; then
  if command -v parallel >/dev/null; then
    pictures "$work/shared/photos"
    echo ":" > "$work/hosts"
    for run in first again; do
      (cd "$work" && bash <(place "$work/recipe-2.sh")) >/dev/null 2>&1 || fail "parallel ($run) exits $?"
      expect_outputs "$work/shared/out" 30 "parallel ($run)"
    done
    [ "$(wc -l < "$work/report.jsonl")" -eq 30 ] || fail "parallel: the merged report has $(wc -l < "$work/report.jsonl") lines"
    rm -rf "$work/shared"
  else
    echo "SKIP: GNU parallel is not installed (apt-get install parallel)"
  fi
fi

# 3: the Slurm array, 8 tasks at once with 2 processors each; then task 3 requeued while the
# others run again.
if [ -f "$work/recipe-3.sh" ]; then
  pictures "$work/shared/photos"
  place "$work/recipe-3.sh" > "$work/convert.sh"
  pids=()
  for task in $(seq 0 7); do
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=8 SLURM_CPUS_PER_TASK=2 bash "$work/convert.sh" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "Slurm task exits $?"; done
  expect_outputs "$work/shared/out" 30 "Slurm"
  rm -rf "$work/shared/out"
  pids=()
  for task in $(seq 0 7) 3; do
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=8 SLURM_CPUS_PER_TASK=2 bash "$work/convert.sh" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "Slurm task (requeued) exits $?"; done
  expect_outputs "$work/shared/out" 30 "Slurm, a task requeued"
  [ "$(cat "$work"/shared/reports/*.jsonl | wc -l)" -ge 30 ] || fail "Slurm: reports are short"
  rm -rf "$work/shared"
fi

# 4: the Kubernetes indexed job, each index once, index 5 retried.
if [ -f "$work/recipe-4.sh" ]; then
  pictures "$work/photos"
  mkdir -p "$work/out"
  place "$work/recipe-4.sh" > "$work/pod.sh"
  pids=()
  for index in $(seq 0 7) 5; do
    JOB_COMPLETION_INDEX=$index sh "$work/pod.sh" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "pod exits $?"; done
  expect_outputs "$work/out" 30 "Kubernetes, an index retried"
fi

[ "$failures" -eq 0 ] && echo "all cluster recipes pass"
exit $((failures > 0))
