#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a release: NEWS's top section, headed "KAVLO VERSION (unreleased)", gets today's date;
# its points become the debian/changelog entry VERSION-1 and the metainfo's release; the version
# goes into project() of CMakeLists.txt; all of it is committed as "Release VERSION" and tagged
# vVERSION. Builds after it are VERSION+gitN.HASH until the next release.
# Usage: scripts/release.sh VERSION   (on a clean tree; then push the commit and the tag)
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:?usage: scripts/release.sh VERSION}
current=$(sed -n 's/^project(kavlo VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
dpkg --compare-versions "$version" gt "$current" ||
  { echo "$version is not after the current release $current" >&2; exit 1; }
[ -z "$(git status --porcelain --untracked-files=no)" ] || { echo "commit or stash your changes first" >&2; exit 1; }
head -n1 NEWS | grep -qxF "KAVLO $version (unreleased)" ||
  { echo "NEWS must begin with 'KAVLO $version (unreleased)' and this release's points" >&2; exit 1; }

today=$(date -u +%Y-%m-%d)
# The top section's points, each joined into one line.
points=$(awk 'NR == 1 { next } /^KAVLO / { exit }
  /^  \* / { if (p != "") print p; p = substr($0, 5); next }
  /^    / { sub(/^ +/, ""); p = p " " $0 }
  END { if (p != "") print p }' NEWS)
[ -n "$points" ] || { echo "NEWS has no points ('  * ...') under 'KAVLO $version (unreleased)'" >&2; exit 1; }

sed -i "1s/.*/KAVLO $version ($today)/" NEWS

maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
{
  printf 'kavlo (%s-1) unstable; urgency=medium\n\n' "$version"
  while IFS= read -r p; do printf '%s\n' "$p" | fold -s -w 74 | sed '1s/^/  * /; 2,$s/^/    /; s/ *$//'; done <<<"$points"
  printf '\n -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C date -u -R)"
  cat debian/changelog
} >debian/changelog.new
mv debian/changelog.new debian/changelog

escape() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g'; }
entry=$(mktemp)
{
  printf '    <release version="%s" date="%s">\n      <description>\n        <ul>\n' "$version" "$today"
  while IFS= read -r p; do printf '          <li>%s</li>\n' "$(escape <<<"$p")"; done <<<"$points"
  printf '        </ul>\n      </description>\n    </release>\n'
} >"$entry"
sed -i "/^  <releases>/r $entry" data/kavlo.metainfo.xml.in
rm -f "$entry"

sed -i "s/^project(kavlo VERSION $current\([ )]\)/project(kavlo VERSION $version\1/" CMakeLists.txt
git commit -q -am "Release $version"
git tag -a "v$version" -m "KAVLO $version"
echo "Released $version: push the commit and the tag v$version"
