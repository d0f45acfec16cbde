#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The two programs as a user meets them first: --version in GNU's form with the build's version,
# and the window started where there is no display.
# Usage: programs_test.sh VERSION KAVLO_BATCH [KAVLO]
set -uo pipefail
version=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

programs=("$2")
[ $# -ge 3 ] && programs+=("$3")
for exe in "${programs[@]}"; do
  name=${exe##*/}
  out=$("$exe" --version) || fail "$name --version exits $?"
  expected="$name (KAVLO) $version
Copyright (C) 2026 The KAVLO project
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
  [ "$out" = "$expected" ] || fail "$name --version printed:
$out"
done

if [ $# -ge 3 ]; then
  kavlo=$3
  err=$(mktemp)
  # No display, no platform chosen: one plain line and status 1, not Qt's abort.
  for platform in "" xcb wayland; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=$platform "$kavlo" 2>"$err")
    status=$?
    [ $status -eq 1 ] || fail "kavlo without a display (platform '$platform') exits $status"
    [ -z "$out" ] || fail "kavlo without a display printed on stdout: $out"
    [ "$(cat "$err")" = "kavlo: no display: use kavlo-batch to convert pictures without a window" ] ||
      fail "kavlo without a display (platform '$platform') said: $(cat "$err")"
  done
  # A display named but not there, and Wayland where no Wayland plugin is installed (the X
  # plugin is then tried without a display): the same line, not Qt's abort.
  wayland_plugin=$(ls /usr/lib/*/qt6/plugins/platforms/libqwayland* 2>/dev/null | head -1)
  cases=("DISPLAY=:97 WAYLAND_DISPLAY=")
  [ -z "$wayland_plugin" ] && cases+=("DISPLAY= WAYLAND_DISPLAY=wayland-97 XDG_SESSION_TYPE=wayland")
  for vars in "${cases[@]}"; do
    # shellcheck disable=SC2086
    out=$(env -u QT_QPA_PLATFORM $vars XDG_RUNTIME_DIR=$(mktemp -d) "$kavlo" 2>"$err")
    status=$?
    [ $status -eq 1 ] || fail "kavlo with $vars exits $status"
    [ "$(cat "$err")" = "kavlo: no display: use kavlo-batch to convert pictures without a window" ] ||
      fail "kavlo with $vars said: $(cat "$err")"
  done
  # A platform that needs no display still opens the window (closed again at once).
  KAVLO_CLOSE_AFTER_MS=1 HOME=$(mktemp -d) XDG_CONFIG_HOME= env -u DISPLAY -u WAYLAND_DISPLAY \
    QT_QPA_PLATFORM=offscreen timeout 60 "$kavlo" 2>"$err"
  status=$?
  [ $status -eq 0 ] || fail "kavlo on the offscreen platform exits $status: $(cat "$err")"
  rm -f "$err"
fi

[ $failures -eq 0 ] && echo "programs: all cases pass"
exit $(( failures > 0 ))
