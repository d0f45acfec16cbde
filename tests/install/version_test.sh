#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/version.sh on a made-up history: the release at the commit that set it, RELEASE+gitN.HASH
# after it, ordered by dpkg after the release, after the build before and before the next release;
# a tarball's .tarball-version; a tree outside git, or unpacked inside another project's checkout.
# Usage: version_test.sh SOURCE_DIR
set -uo pipefail
script=$1/scripts/version.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git() { command git -c user.name=t -c user.email=t@t -c commit.gpgsign=false "$@"; }

repo=$work/repo
mkdir -p "$repo"
cd "$repo" || exit 1
git init -q .
printf 'project(kavlo VERSION 1.070 LANGUAGES C CXX)\n' >CMakeLists.txt
git add CMakeLists.txt && git commit -qm "Release 1.070"
echo a >a && git add a && git commit -qm "First change"
printf 'project(kavlo VERSION 1.071 LANGUAGES C CXX)\n' >CMakeLists.txt
git commit -qam "Release 1.071"
[ "$(bash "$script" "$repo")" = 1.071 ] || fail "at the release commit: $(bash "$script" "$repo")"

previous=1.071
for n in $(seq 1 11); do
  echo "$n" >a && git commit -qam "Change $n"
  v=$(bash "$script" "$repo")
  [ "$v" = "1.071+git$n.$(git rev-parse --short=8 HEAD)" ] || fail "$n commits after: $v"
  dpkg --compare-versions "$v" gt "$previous" || fail "$v is not after $previous"
  dpkg --compare-versions "$v-1" gt "$previous-1" || fail "package $v-1 is not after $previous-1"
  dpkg --compare-versions "$v" lt 1.072 || fail "$v is not before the next release 1.072"
  previous=$v
done
# A change elsewhere in CMakeLists.txt does not restart the count.
echo '# a comment' >>CMakeLists.txt && git commit -qam "Comment"
case $(bash "$script" "$repo") in 1.071+git12.*) ;; *) fail "after a comment: $(bash "$script" "$repo")" ;; esac
git log -1 --format=%ct >"$work/expected"
[ "$(bash "$script" --timestamp "$repo")" = "$(cat "$work/expected")" ] || fail "the timestamp is not the last commit's"

# A tarball: no git, its own files.
tree=$work/kavlo-1.071+git5.abcdef12
mkdir -p "$tree"
cp "$repo/CMakeLists.txt" "$tree/"
[ "$(bash "$script" "$tree")" = 1.071 ] || fail "outside git without .tarball-version: $(bash "$script" "$tree")"
echo 1.071+git5.abcdef12 >"$tree/.tarball-version"
echo 1797000000 >"$tree/.tarball-timestamp"
[ "$(bash "$script" "$tree")" = 1.071+git5.abcdef12 ] || fail "a tarball's version: $(bash "$script" "$tree")"
[ "$(bash "$script" --timestamp "$tree")" = 1797000000 ] || fail "a tarball's timestamp"
# Unpacked inside another checkout, whose history is not this tree's.
rm "$tree/.tarball-version"
mv "$tree" "$repo/unpacked"
[ "$(bash "$script" "$repo/unpacked")" = 1.071 ] || fail "inside another checkout: $(bash "$script" "$repo/unpacked")"
mkdir -p "$repo/unpacked/debian" && rm "$repo/unpacked/.tarball-timestamp"
printf 'kavlo (1.071-1) unstable; urgency=medium\n\n  * x\n\n -- T <t@t>  Mon, 04 Jan 2027 10:00:00 +0000\n' \
  >"$repo/unpacked/debian/changelog"
[ "$(bash "$script" --timestamp "$repo/unpacked")" = "$(date -d '2027-01-04 10:00:00 UTC' +%s)" ] ||
  fail "the timestamp from debian/changelog: $(bash "$script" --timestamp "$repo/unpacked")"

[ $failures -eq 0 ] && echo "version: all cases pass"
exit $(( failures > 0 ))
