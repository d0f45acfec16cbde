#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the source tarball kavlo-VERSION.tar.xz: the files git tracks at HEAD (git archive),
# with the version and the commit's time beside them (.tarball-version, .tarball-timestamp) for a
# build outside git. The same commit gives the same bytes. Prints the tarball's path.
# Usage: scripts/dist.sh [OUT_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build}")
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "scripts/dist.sh needs the git checkout" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "scripts/dist.sh: changes not committed are left out of the tarball" >&2
fi
version=$(bash scripts/version.sh)
stamps=$(mktemp -d)
trap 'rm -rf "$stamps"' EXIT
echo "$version" >"$stamps/.tarball-version"
bash scripts/version.sh --timestamp >"$stamps/.tarball-timestamp"
mkdir -p "$out"
tarball=$out/kavlo-$version.tar.xz
# git archive stamps every entry with the commit's time; tar.umask fixes the modes (0644/0755)
# whatever the caller's umask.
git -c tar.umask=0022 archive --format=tar --prefix="kavlo-$version/" \
  --add-file="$stamps/.tarball-version" --add-file="$stamps/.tarball-timestamp" HEAD |
  xz -6 -T1 >"$tarball"
echo "$tarball"
