#!/usr/bin/env bash
# Writes deb-src entries for the archives that apt takes its binary packages from, as apt's own
# source lists name them, so that `apt-get source` fetches from the same places: each "deb" line
# of a .list file as a "deb-src" line in DIR/pathplot-deb-src.list, each enabled deb822 stanza of
# Types "deb" as the same stanza of Types "deb-src" in DIR/pathplot-deb-src.sources. A file left
# with nothing in it is not written. apt's configuration (APT_CONFIG too) says where the lists
# are; DIR defaults to apt's folder of source parts.
#
# usage: scripts/deb-src.sh [DIR]
set -euo pipefail
list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
parts=${parts%/}
out=${1:-$parts}
mkdir -p "$out"

# apt reads sources.list and the parts' *.list and *.sources; other names it ignores, and so does
# this, its own output included.
lists=()
[[ -f $list ]] && lists+=("$list")
sources=()
for file in "$parts"/*.list "$parts"/*.sources; do
  [[ -f $file && $(basename "$file") != pathplot-deb-src.* ]] || continue
  case $file in
    *.list) lists+=("$file") ;;
    *) sources+=("$file") ;;
  esac
done

# write FILE: standard input into FILE, whole, or FILE removed when there is nothing
write() {
  local text
  text=$(cat)
  if [[ -n $text ]]; then
    printf '%s\n' "$text" >"$1.part"
    mv "$1.part" "$1"
  else
    rm -f "$1"
  fi
}

if [[ ${#lists[@]} -gt 0 ]]; then
  awk '/^[ \t]*deb[ \t]/ { sub(/deb/, "deb-src"); print }' "${lists[@]}"
fi | write "$out/pathplot-deb-src.list"

# A stanza ends at a blank line or at the end of its file; comment lines are dropped, the rest
# (continuation lines of an inline key included) copied with the Types field replaced.
if [[ ${#sources[@]} -gt 0 ]]; then
  awk '
    function flush(   i, types) {
      types = " " tolower(fields["types"]) " "
      if (n > 0 && types ~ /[ \t]deb[ \t]/ && tolower(fields["enabled"]) !~ /^[ \t]*no[ \t]*$/) {
        if (printed++) print ""
        for (i = 1; i <= n; i++)
          print (i == typesLine ? "Types: deb-src" : line[i])
      }
      n = 0; typesLine = 0; delete fields
    }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      line[++n] = $0
      if (match($0, /^[A-Za-z0-9-]+:/)) {
        key = tolower(substr($0, 1, RLENGTH - 1))
        fields[key] = substr($0, RLENGTH + 1)
        if (key == "types") typesLine = n
      }
    }
    END { flush() }
  ' "${sources[@]}"
fi | write "$out/pathplot-deb-src.sources"
