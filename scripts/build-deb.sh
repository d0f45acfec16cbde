#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian source and binary packages as a packager would: the source tarball of the
# tracked files (scripts/dist.sh) becomes kavlo_VERSION.orig.tar.xz, and dpkg-buildpackage -us -uc
# builds from it, running the tests. Between releases a changelog entry for this build's version
# (RELEASE+gitN.HASH-1), dated at the last commit, comes first, so every commit's package
# installs over the one before and two builds of one commit are the same without being told.
# Usage: scripts/build-deb.sh [OUT_DIR]   (default build-deb; DEB_BUILD_OPTIONS is passed on, e.g.
# nocheck; parallel= defaults to the processor count)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
for tool in dpkg-buildpackage dh dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh --ci installs it)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"
tarball=$(bash scripts/dist.sh "$out")
version=$(bash scripts/version.sh)
mv "$tarball" "$out/kavlo_$version.orig.tar.xz"
tar -xJf "$out/kavlo_$version.orig.tar.xz" -C "$out"
src=$out/kavlo-$version

if [ "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" != "$version-1" ]; then
  maintainer=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
  when=$(LC_ALL=C date -u -R -d "@$(cat "$src/.tarball-timestamp")")
  {
    printf 'kavlo (%s-1) UNRELEASED; urgency=medium\n\n' "$version"
    printf '  * Build between releases, from commit %s.\n\n' "${version##*.}"
    printf ' -- %s  %s\n\n' "$maintainer" "$when"
    cat "$src/debian/changelog"
  } >"$src/debian/changelog.new"
  mv "$src/debian/changelog.new" "$src/debian/changelog"
  chmod 0644 "$src/debian/changelog"
fi

case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)" ;;
esac
(cd "$src" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 || {
  tail -n 80 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
ls "$out"/*.deb
