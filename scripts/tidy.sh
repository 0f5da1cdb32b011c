#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the sources in src/: scripts/tidy.sh [BUILD_DIR]
# BUILD_DIR (default: build-dev, the dev preset's) must be built: its compile_commands.json gives
# each file's flags, and uic's headers must be there. Prints the findings; exits non-zero on any.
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
[[ ${#files[@]} -gt 0 ]] || { echo "tidy: no sources" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$root" && printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet) >"$log" 2>&1 || status=$?
# clang-tidy counts the warnings it suppressed in system headers on stderr; only findings remain.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' "$log" || true
if [[ $status -ne 0 ]]; then
  echo "tidy: findings in ${#files[@]} files checked" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
