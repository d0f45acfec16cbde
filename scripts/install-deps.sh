#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the project builds, tests and runs with, and what cpack needs to
# make the Debian package (dpkg-dev for dpkg-shlibdeps, file).
# With --ci also what only .ci/run needs: the validators of the menu entry and metainfo,
# bash completion for its test, the manual page reader, and the tools that check and run the
# Debian package (hardening-check comes with devscripts), and GNU parallel for the shard recipe.
# Idempotent: does nothing when all of them are present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config git
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs
  libexif-dev liblcms2-dev libimage-exiftool-perl libgs-common pngcheck
  libwebp-dev libtiff-dev libgif-dev libimagequant-dev libavif-dev libheif-dev libheif1 libjxl-dev
  webp libtiff-tools libheif-examples libavif-bin giflib-tools libjxl-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-qpa-plugins fonts-liberation xvfb
  help2man librsvg2-bin
  dpkg-dev file
  dosfstools fusefat e2fsprogs
)
if [ "${1:-}" = "--ci" ]; then
  PACKAGES+=(desktop-file-utils appstream bash-completion lintian xauth devscripts man-db parallel)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
