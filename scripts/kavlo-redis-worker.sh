#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One kavlo-batch --worker over a Redis list as its work queue.
#
#   kavlo-redis-worker.sh QUEUE NAME [kavlo-batch options ...]
#
# Jobs (the JSON lines of --worker) are pushed onto the list QUEUE by anyone. This worker moves
# each job atomically onto QUEUE:processing:NAME (BLMOVE) before it feeds it to kavlo-batch,
# never more than -j plus one ahead; each report line is pushed onto QUEUE:results and its job
# taken off the processing list in one step (a Lua script), so a job is either waiting, held by
# one worker, or done. A worker that starts puts back what its name still holds from an
# instance that was killed; with --skip-existing a job whose output was written before the
# kill then ends as skipped, so every job ends exactly once.
#
# REDISCLI_ARGS: redis-cli's connection options (default: 127.0.0.1:6379); KAVLO_BATCH: the
# program (default: kavlo-batch on PATH). SIGTERM or Ctrl+C ends the worker after the jobs in
# flight.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 QUEUE NAME [kavlo-batch options ...]" >&2
  exit 2
fi
queue=$1
name=$2
shift 2
processing="$queue:processing:$name"
results="$queue:results"
read -r -a connection <<< "${REDISCLI_ARGS:-}"
batch=${KAVLO_BATCH:-kavlo-batch}

rc() { redis-cli "${connection[@]}" --raw "$@"; }

# Jobs fed ahead of the worker: -j N (or --jobs N), plus one so that no slot waits for Redis.
jobs=1
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -j | --jobs) jobs=${args[i + 1]:-1} ;;
    -j* ) jobs=${args[i]#-j} ;;
    --jobs=*) jobs=${args[i]#--jobs=} ;;
  esac
done
[ "$jobs" = auto ] && jobs=$(nproc)
[[ $jobs =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] || jobs=1

# What an earlier instance of this worker held goes back to the head of the queue.
while [ -n "$(rc LMOVE "$processing" "$queue" RIGHT LEFT)" ]; do :; done

# The report line's job off the processing list (matched by id; a line without a readable id
# takes the jobs that have none), the line onto the results, atomically.
read -r -d '' ack <<'LUA' || true
local line = ARGV[1]
local ok, report = pcall(cjson.decode, line)
local id = ok and type(report) == 'table' and report.id or nil
for _, job in ipairs(redis.call('LRANGE', KEYS[1], 0, -1)) do
  local good, j = pcall(cjson.decode, job)
  local jid = good and type(j) == 'table' and j.id or nil
  if jid == cjson.null then jid = nil end
  if id == cjson.null then id = nil end
  if jid == id then
    redis.call('LREM', KEYS[1], 1, job)
    break
  end
end
redis.call('RPUSH', KEYS[2], line)
return 1
LUA

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/slots"
exec 3<> "$work/slots"
for ((i = 0; i <= jobs; i++)); do echo >&3; done
stop="$work/stop"

feed() {
  while read -r -u 3 _; do
    while :; do
      [ -e "$stop" ] && return 0
      job=$(rc BLMOVE "$queue" "$processing" LEFT RIGHT 1) || return 0
      [ -n "$job" ] && break
    done
    printf '%s\n' "$job"
  done
}

acknowledge() {
  while IFS= read -r line; do
    rc EVAL "$ack" 2 "$processing" "$results" "$line" > /dev/null
    echo >&3
  done
}

trap 'touch "$stop"' TERM INT
"$batch" --worker "$@" < <(feed) | acknowledge &
pipeline=$!
while kill -0 "$pipeline" 2> /dev/null; do wait "$pipeline" || true; done
