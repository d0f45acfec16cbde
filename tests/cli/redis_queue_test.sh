#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Redis work-queue recipe end to end: 500 jobs over two workers, one of them killed with
# SIGKILL half-way and started again under its name; every job must end exactly once.
#   redis_queue_test.sh KAVLO_BATCH RECIPE
# Exits 77 (skipped) when redis-server is not installed. Its own server listens on a unix
# socket in a private folder only, and is stopped at the end.
set -euo pipefail
batch=$1
recipe=$2
if ! command -v redis-server > /dev/null || ! command -v redis-cli > /dev/null; then
  echo "redis-server or redis-cli is not installed (scripts/install-deps.sh --ci): skipped"
  exit 77
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 -- "-$p" 2> /dev/null || true; done
  [ -n "${redis:-}" ] && kill "$redis" 2> /dev/null && wait "$redis" 2> /dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits up to $1 seconds for the command to succeed.
within() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

socket=$tmp/redis.sock
redis-server --port 0 --unixsocket "$socket" --unixsocketperm 700 --save '' --appendonly no \
  --dir "$tmp" > "$tmp/redis.log" 2>&1 &
redis=$!
export REDISCLI_ARGS="-s $socket"
rc() { redis-cli -s "$socket" --raw "$@"; }
within 10 bash -c "[ \"\$(redis-cli -s '$socket' PING 2>/dev/null)\" = PONG ]" || fail "redis-server did not start"

# 500 small Targa pictures (a 4x3 picture in an 18-byte header), each its own job.
mkdir "$tmp/src" "$tmp/out"
{
  printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x03\x00\x18\x00'
  for ((p = 0; p < 12; p++)); do printf '\x10\x80\xf0'; done
} > "$tmp/src/p.tga"
jobs=()
for ((n = 1; n <= 500; n++)); do
  cp "$tmp/src/p.tga" "$tmp/src/p$n.tga"
  jobs+=("{\"id\":$n,\"source\":\"$tmp/src/p$n.tga\",\"output_dir\":\"$tmp/out\"}")
done
rm "$tmp/src/p.tga"
rc RPUSH jobs "${jobs[@]}" > /dev/null

start() {
  KAVLO_BATCH=$batch setsid bash "$recipe" jobs "$1" -j 2 -f png --skip-existing 2>> "$tmp/$1.err" &
  pids+=($!)
}
results() { rc LLEN jobs:results; }
start w1
start w2
within 60 bash -c "[ \$(redis-cli -s '$socket' LLEN jobs:results) -ge 150 ]" || fail "150 jobs did not end in 60 s"
kill -9 -- "-${pids[0]}"
wait "${pids[0]}" 2> /dev/null || true
echo "w1 killed after $(results) results"
start w1
within 120 bash -c "[ \$(redis-cli -s '$socket' LLEN jobs:results) -ge 500 ]" || fail "only $(results) of 500 ended"
sleep 0.5  # a duplicate line would come now
for p in "${pids[@]:1}"; do kill -TERM "$p" 2> /dev/null || true; done

[ "$(results)" -eq 500 ] || fail "$(results) result lines for 500 jobs"
rc LRANGE jobs:results 0 -1 > "$tmp/results"
ids=$(grep -o '^{"id":[0-9]*' "$tmp/results" | sort -u | wc -l)
[ "$ids" -eq 500 ] || fail "$ids different jobs in 500 result lines"
bad=$(grep -vc '"outcome":"converted"\|"code":"skipped-exists"' "$tmp/results" || true)
[ "$bad" -eq 0 ] || fail "$bad jobs neither converted nor skipped: $(grep -v '"outcome":"converted"' "$tmp/results" | head -3)"
[ "$(rc LLEN jobs)" -eq 0 ] || fail "jobs left on the queue"
# The folder's record of finished outputs (where the file system holds no attributes) aside.
outputs=$(find "$tmp/out" -type f ! -name .kavlo-done | wc -l)
[ "$outputs" -eq 500 ] || fail "$outputs outputs for 500 jobs: $(ls "$tmp/out" | grep -v "^p[0-9]*\.png$" | head -3)"
for ((n = 1; n <= 500; n++)); do [ -s "$tmp/out/p$n.png" ] || fail "p$n.png missing"; done
if command -v pngcheck > /dev/null; then pngcheck -q "$tmp/out"/*.png > /dev/null || fail "a damaged output"; fi
echo "500 jobs, 500 outputs, each job once ($(grep -c skipped-exists "$tmp/results" || true) skipped as done after the kill)"
