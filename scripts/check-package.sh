#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured and built tree, checks it with lintian, installs
# it on this machine, runs the installed kavlo-batch on a picture and the installed window
# under Xvfb for a start-and-close, and removes the package again.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default build; run as root or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=($SUDO apt-get -o DPkg::Lock::Timeout=300 -y -qq)

# Without dpkg-shlibdeps cpack still makes a package, but one whose Depends lack Qt and the codecs.
for tool in dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
rm -f "$BUILD_DIR"/kavlo_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD_DIR"/kavlo_*.deb)
echo "-- $deb"
dpkg-deb -f "$deb" Depends

echo "-- lintian"
lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$deb"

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

echo "-- installed kavlo-batch"
# A PNG makes the program bind libpng at run time, which only the package's Depends provides.
cp data/kavlo-screenshot.png "$work/shot.png"
/usr/bin/kavlo-batch --quiet -f jpg -o half "$work/shot.png"
[ -s "$work/shot.jpg" ] || { echo "the installed kavlo-batch wrote no shot.jpg" >&2; exit 1; }
[ -s /usr/share/man/man1/kavlo-batch.1.gz ] && [ -s /usr/share/man/man1/kavlo.1.gz ]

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
[ ! -e /usr/bin/kavlo ] && [ ! -e /usr/share/applications/org.example.kavlo.desktop ]

echo "package checks passed"
