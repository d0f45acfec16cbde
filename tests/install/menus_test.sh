#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The file managers' "Convert with KAVLO" entries as built: the desktop files valid, and the
# command of each entry, run on a picture and a folder as the file manager runs it, returns at
# once, converts both in the background and tells the outcome in one last notification.
#   menus_test.sh DATA_BUILD_DIR KAVLO_BATCH INSTALLED_HELPER_PATH
set -euo pipefail
out=$1
batch=$2
installed=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if command -v desktop-file-validate > /dev/null; then
  for f in "$out"/*.desktop; do
    # Dolphin's service menus are Type=Service, whose keys the validator knows only for
    # applications: those two findings aside, the file must be clean.
    found=$(desktop-file-validate "$f" 2>&1 | grep -v 'the type is "Service" while this key is only valid for type "Application"' || true)
    [ -z "$found" ] || fail "$found"
  done
else
  echo "desktop-file-validate is not installed (scripts/install-deps.sh --ci): validation skipped"
fi

# The helper where the entries look for it, a notify-send that writes down what it is told.
cp "$out/kavlo-menu-convert.in" "$tmp/helper"
chmod +x "$tmp/helper"
mkdir "$tmp/bin"
cat > "$tmp/bin/notify-send" <<'SH'
#!/bin/sh
printf '%s\n' "$*" >> "$NOTES"
case " $* " in *" -p "*) echo 41 ;; esac
SH
chmod +x "$tmp/bin/notify-send"

picture() {  # a 2x2 Targa picture
  { printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x02\x00\x18\x00'
    printf '\x20\x40\x60%.0s' 1 2 3 4; } > "$1"
}

# Each entry's command line, as its file gives it.
declare -A commands
commands[menu]=$(grep '^Exec=.*kavlo-menu-convert' "$out"/*.desktop | grep -v servicemenu | grep -v kavlo-convert.desktop | head -1 | sed 's/^[^=]*=//')
commands[dolphin]=$(grep '^Exec=' "$out/kavlo-convert.desktop" | sed 's/^Exec=//')
commands[nemo]=$(grep '^Exec=' "$out/kavlo-convert-default.nemo_action.in" | sed 's/^Exec=//')
commands[thunar]=$(sed -n 's|.*<command>\(.*\)</command>.*|\1|p' "$out/thunar-uca.xml.in")
cp "$out/nautilus-convert-default.in" "$tmp/nautilus-script"
sed -i "s|$installed|$tmp/helper|" "$tmp/nautilus-script"
chmod +x "$tmp/nautilus-script"
commands[nautilus]="$tmp/nautilus-script %F"

for entry in menu dolphin nemo thunar nautilus; do
  command=${commands[$entry]}
  [ -n "$command" ] || fail "$entry: no command"
  case $command in *"$installed Default %F"* | *"/nautilus-script %F") ;; *) fail "$entry: $command" ;; esac
  work=$tmp/$entry
  mkdir -p "$work/sel/folder" "$work/state"
  picture "$work/sel/a.tga"
  picture "$work/sel/folder/b.tga"
  line=${command/$installed/$tmp/helper}
  line=${line/\%F/\"$work/sel/a.tga\" \"$work/sel/folder\"}
  export NOTES=$work/notes
  PATH="$tmp/bin:$PATH" KAVLO_BATCH=$batch XDG_STATE_HOME=$work/state LANG=C bash -c "$line" ||
    fail "$entry: the command failed"
  for ((i = 0; i < 300; i++)); do
    [ -f "$NOTES" ] && [ "$(wc -l < "$NOTES")" -ge 2 ] && break
    sleep 0.1
  done
  notes=$(cat "$NOTES" 2> /dev/null || true)
  grep -q 'Converting 2 selected' <<< "$notes" || fail "$entry: no first notification: $notes"
  grep -q -- '-r 41 .*2 of 2 converted, 0 skipped, 0 failed, 0 not started' <<< "$notes" ||
    fail "$entry: the last notification does not replace the first with the counts: $notes"
  grep -q "$work/state/kavlo/menu-.*\.jsonl" <<< "$notes" || fail "$entry: no report path: $notes"
  [ -s "$work/sel/a.jpg" ] && [ -s "$work/sel/folder/b.jpg" ] || fail "$entry: outputs missing"
done
echo "every entry converted its selection in the background and told the counts"
