#!/usr/bin/env bash
# Builds everything and runs every test twice: in a normal build and in one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Then fuzzes the reader for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
}

echo "== normal build"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPATHPLOT_SANITIZE=ON -DPATHPLOT_BENCH=OFF
if [[ -x "$root/scripts/fuzz.sh" ]]; then
  echo "== fuzzing the reader"
  "$root/scripts/fuzz.sh" "${PATHPLOT_FUZZ_SECONDS:-60}"
fi
