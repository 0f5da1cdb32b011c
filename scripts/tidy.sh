#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the sources in src/: scripts/tidy.sh [BUILD_DIR]
# BUILD_DIR (default: build-dev, the dev preset's) must be built: its compile_commands.json gives
# each file's flags, and uic's headers must be there. Prints the findings; exits non-zero on any.
# The Windows build's folder (build-windows, mingw-w64) gives the files that only it compiles: the
# *_windows.cpp files and the Windows toolkit; the rest is the Linux build's to check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-dev}
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z $tidy ]]; then
  echo "tidy: clang-tidy is not installed" >&2
  exit 1
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: no $build/compile_commands.json; configure and build first (cmake --preset dev)" >&2
  exit 1
fi

# The project's own translation units, not moc's, uic's or rcc's, that this build compiles: the
# other platform's files are not among them.
mapfile -t files < <(cd "$root" && { git ls-files 'src/*.cpp' 2>/dev/null || find src -name '*.cpp'; } |
  grep -F -x -f <(sed -n 's|^ *"file": "'"$root"'/\(.*\)",\?$|\1|p' "$build/compile_commands.json"))

# A cross build: clang is told the target, which it cannot take from the name of Debian's
# x86_64-w64-mingw32-g++-posix, and the compiler's own libstdc++ folders, which it does not find
# beside it.
compiler=$(sed -n 's|^ *"command": "\([^ ]*\) .*|\1|p;T;q' "$build/compile_commands.json")
extra=()
if [[ $(basename "$compiler") == *-w64-mingw32-* ]]; then
  triple=$(basename "$compiler")
  extra+=(--extra-arg=--target="${triple%-w64-mingw32-*}-w64-mingw32")
  while read -r folder; do
    extra+=(--extra-arg=-isystem"$(realpath "$folder")")
  done < <("$compiler" -v -E -x c++ /dev/null 2>&1 | sed -n 's|^ \(/.*/include/c++[^ ]*\)$|\1|p')
  mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E '_windows\.cpp$|^src/toolkit/win32/')
fi
[[ ${#files[@]} -gt 0 ]] || { echo "tidy: no sources" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$root" && printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet "${extra[@]}") >"$log" 2>&1 || status=$?
# clang-tidy counts the warnings it suppressed in system headers on stderr; only findings remain.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' "$log" || true
if [[ $status -ne 0 ]]; then
  echo "tidy: findings in ${#files[@]} files checked" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
