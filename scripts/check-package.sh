#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages scripts/build-deb.sh built (building them first when OUT_DIR holds
# none): lintian on the source and binary packages, hardening-check, then installs the package on
# this machine, runs its autopkgtest (debian/tests) against the installed programs, starts the
# installed window under Xvfb for a start-and-close, and removes the package again.
# Usage: scripts/check-package.sh [OUT_DIR]   (default build-deb; run as root or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT_DIR=${1:-build-deb}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=($SUDO apt-get -o DPkg::Lock::Timeout=300 -y -qq)

ls "$OUT_DIR"/kavlo_*_*.deb >/dev/null 2>&1 || bash scripts/build-deb.sh "$OUT_DIR" >/dev/null
deb=$(ls "$OUT_DIR"/kavlo_*_*.deb)
changes=$(ls "$OUT_DIR"/kavlo_*.changes)
echo "-- $deb"
dpkg-deb -f "$deb" Version Depends

echo "-- lintian"
# The .changes names the source package (.dsc, tarballs) and the binary packages.
lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$changes"

echo "-- hardening-check"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
# Debian 12's own C start files carry no control-flow-protection note, so no program linked on
# it can show one (/usr/bin/ls neither); the code itself is built with -fcf-protection.
hardening-check --nocfprotection "$unpacked"/usr/bin/*
rm -rf "$unpacked"

if dpkg-query -W -f='${Status}' kavlo 2>/dev/null | grep -q "install ok installed"; then
  echo "kavlo is installed on this machine already; not touching it" >&2
  exit 1
fi
work=$(mktemp -d)
cleanup() {
  "${APT[@]}" purge kavlo >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "-- install"
"${APT[@]}" install "$(realpath "$deb")" >/dev/null

echo "-- autopkgtest (debian/tests) on the installed package"
# As autopkgtest's null runner does: each test in the unpacked source, against what is installed.
src=$(ls -d "$OUT_DIR"/kavlo-*/)
tests=$(sed -n 's/^Tests: //p' "$src/debian/tests/control")
for t in $tests; do
  (cd "$src" && AUTOPKGTEST_TMP=$(mktemp -d -p "$work") "debian/tests/$t")
done
cp data/kavlo-screenshot.png "$work/shot.png"

echo "-- installed window, start and close under Xvfb"
mkdir -p "$work/home"
HOME=$work/home XDG_CONFIG_HOME= KAVLO_CLOSE_AFTER_MS=1500 QT_QPA_PLATFORM=xcb \
  timeout 60 xvfb-run -a /usr/bin/kavlo "$work/shot.png" 2>"$work/stderr"
# The window closed by itself and kept its settings in the user's folder, nothing beside
# itself, and said nothing of its own on stderr.
[ -f "$work/home/.config/kavlo/kavlo.ini" ] || { echo "no settings in ~/.config/kavlo" >&2; exit 1; }
grep -qF "LastDir=$work/" "$work/home/.config/kavlo/kavlo.ini" || { echo "the file argument did not reach the list" >&2; exit 1; }
[ ! -e /usr/bin/kavlo.ini ] && [ ! -e /usr/bin/kavlo.manifest ] || { echo "files written beside /usr/bin/kavlo" >&2; exit 1; }
if grep "^kavlo:" "$work/stderr"; then echo "the installed window wrote the lines above on stderr" >&2; exit 1; fi

echo "-- remove"
"${APT[@]}" purge kavlo >/dev/null
# No file of the package is left behind.
left=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||' | while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done)
[ -z "$left" ] || { echo "left after purge: $left" >&2; exit 1; }

echo "package checks passed"
