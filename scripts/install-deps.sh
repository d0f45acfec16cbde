#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs, in three sets:
#   (none)  what building and running the two programs takes: the compiler and build tools, the
#           libraries and their headers, the Qt platform plugins, help2man and rsvg-convert for
#           the manual page and icons (./run.sh);
#   --test  also what the tests take: GoogleTest, Google Benchmark, the codec tools that make and
#           read back fixtures, fonts and Xvfb for the window (./test.sh);
#   --ci    also what only .ci/run needs: clang for the fuzz targets, the validators of the menu
#           entry and metainfo, bash completion for its test, the manual page reader, the tools
#           that build, check and run the Debian package (debhelper, lintian, devscripts for
#           hardening-check, faketime for the reproducibility check), flatpak-builder to parse
#           the Flatpak manifest, and GNU parallel for the shard recipe.
# debian/control's Build-Depends name the same packages (the first two sets).
# Idempotent: does nothing when all of them are present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config git
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libturbojpeg0-dev
  libexif-dev liblcms2-dev libgs-common
  libwebp-dev libtiff-dev libgif-dev libimagequant-dev libavif-dev libheif-dev libheif1 libjxl-dev libraw-dev
  nlohmann-json3-dev
  librsvg2-dev libpoppler-cpp-dev
  qt6-qpa-plugins
  help2man librsvg2-bin
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs libimage-exiftool-perl pngcheck
  webp libtiff-tools libheif-examples libavif-bin giflib-tools libjxl-tools gifsicle apngasm libraw-bin imagemagick apngdis
  fonts-liberation xvfb xauth
  poppler-utils qpdf
  dosfstools fusefat e2fsprogs
)
CI_PACKAGES=(
  clang libclang-rt-14-dev
  desktop-file-utils appstream bash-completion lintian devscripts man-db parallel
  dpkg-dev file build-essential debhelper faketime flatpak-builder
  redis-server redis-tools
)
case "${1:-}" in
  --test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  --ci) PACKAGES+=("${TEST_PACKAGES[@]}" "${CI_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: scripts/install-deps.sh [--test | --ci]" >&2; exit 2 ;;
esac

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
