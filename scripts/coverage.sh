#!/usr/bin/env bash
# Line, function and branch coverage of the tests: a Debug build with GCC's --coverage in
# BUILD_DIR (default build-coverage/), its tests but the long ones, then gcovr over src/. Prints
# gcovr's summary; the report is BUILD_DIR/html/index.html.
#
# Usage: scripts/coverage.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-coverage}")
jobs=${JOBS:-$(nproc)}

# Atomic counters: the reader counts on several threads at once, and counts that race come out
# wrong (gcov then reports branches taken a negative number of times).
flags="--coverage -fprofile-update=atomic"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DPATHPLOT_BENCH=OFF "-DCMAKE_CXX_FLAGS=$flags" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
  -DCMAKE_SHARED_LINKER_FLAGS=--coverage -DCMAKE_MODULE_LINKER_FLAGS=--coverage
cmake --build "$build" -j"$jobs"

# The counts of an earlier run would be added to this one's.
find "$build" -name '*.gcda' -delete
# Left out: the tests whose pathplot-check cannot write its counts at its end, which then fails
# it or says so on its standard error: under a 1000-byte file size limit (SIGXFSZ), with every
# allocation failing in turn (the runtime's own as well), and as another user (the counts belong
# to the build's owner).
skip='CheckCommand\.KindsOfOutput|CheckCommand\.ReplacedFileKeepsWhatBelongsToIt'
skip+='|CheckCommand\.NamesPlantedInStickyFolders|AllocationFailure\.EveryAllocationFailsInTurn'
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE '^long$' -E "^($skip)\$"

# gcov runs in the build folder, so that its .gcov files stay out of the source tree.
mkdir -p "$build/html"
cd "$build"
gcovr --root "$root" --filter "$root/src/" --object-directory "$build" -j "$jobs" \
  --exclude-throw-branches --exclude-unreachable-branches \
  --html-details "$build/html/index.html" --print-summary
