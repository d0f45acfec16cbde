# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for kavlo-batch.
# Options and their values are read from the program's own --help at completion time, so a
# format or operation added to the program completes without a change here.

# Prints "option<TAB>argument" for every option of the help text on stdin; the argument is
# empty for a switch. "-f, --format a|b" gives the short form the long form's argument.
# Any word after an option is its argument: a choice list, FILE, DIR, or a value to type.
_kavlo_batch_options() {
  awk '
    /^[ \t]+-/ {
      sub(/^[ \t]+/, "")
      sub(/  .*/, "")                # the option column ends at a run of spaces
      n = split($0, forms, /, /)
      last = ""
      for (i = 1; i <= n; ++i) {
        m = split(forms[i], w, /[ \t]+/)
        name[i] = w[1]
        arg[i] = ""
        if (m > 1) { arg[i] = w[2]; last = w[2] }
      }
      for (i = 1; i <= n; ++i) {
        if (name[i] !~ /^-/) continue
        print name[i] "\t" (arg[i] != "" ? arg[i] : (name[i] ~ /^-[^-]$/ ? last : ""))
      }
    }'
}

_kavlo_batch() {
  local cur prev words cword split
  _init_completion -s || return

  local table
  table=$("$1" --help 2>/dev/null | _kavlo_batch_options) || return

  local argument
  argument=$(awk -F '\t' -v o="$prev" '$1 == o { print $2; exit }' <<<"$table")
  if [[ -n $argument ]]; then
    case $argument in
      *'|'*)
        # Lower-case words are the choices; upper-case ones (N) stand for a value to type.
        local choices
        choices=$(tr '|' '\n' <<<"$argument" | grep -v '^[A-Z]*$')
        COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        ;;
      FILE) _filedir ;;
      DIR) _filedir -d ;;
      # A number, a size, a percentage or a name to type: nothing to offer.
    esac
    return
  fi
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(cut -f1 <<<"$table")" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  # The pictures the program reads (either case of the extension), and folders for -r.
  _filedir '@(bmp|jpg|jpeg|tga|png|webp|tif|tiff|gif|heic|heif|avif)'
}
complete -F _kavlo_batch kavlo-batch
