#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Time from a picture's last write into a watched folder to its output's appearance, for
# kavlo-batch --watch (inotify) over ROUNDS small pictures, one at a time.
# Usage: bench/watch_latency.sh KAVLO_BATCH [ROUNDS]
set -euo pipefail
exe=$(realpath "$1")
rounds=${2:-20}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
# A 64x64 24-bit bitmap.
python3 - "$work/pic.bmp" <<'PY'
import struct, sys
w = h = 64
row = (w * 3 + 3) // 4 * 4
pixels = b"".join(bytes((x * 4, y * 4, 128) * 1) for y in range(h) for x in range(w))
body = b"".join(pixels[y * w * 3:(y + 1) * w * 3].ljust(row, b"\0") for y in range(h))
header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + body)
PY
"$exe" -f png --watch "$work/in" -O "$work/out" >/dev/null 2>"$work/err" &
pid=$!
until grep -q watching "$work/err"; do sleep 0.05; done
total=0
worst=0
for i in $(seq 1 "$rounds"); do
  start=$(date +%s%N)
  cp "$work/pic.bmp" "$work/in/p$i.bmp"
  until [ -e "$work/out/p$i.png" ]; do sleep 0.001; done
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  total=$((total + ms))
  [ "$ms" -gt "$worst" ] && worst=$ms
done
echo "watch latency over $rounds pictures: mean $((total / rounds)) ms, worst $worst ms"
