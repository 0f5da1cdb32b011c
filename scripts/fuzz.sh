#!/usr/bin/env bash
# Fuzzes the reader, the stroke and the SVG document's path with libFuzzer: scripts/fuzz.sh [SECONDS]
# Configures and builds the fuzz preset (clang, instrumented) in build-fuzz, replays the reader's
# seeds and fixed stroke and document runs (their tests), then fuzzes for SECONDS in all: half of
# them the reader, a quarter each the stroke and the document. Exits non-zero on any finding;
# skips without clang or libFuzzer.
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
cd "$root"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: skipped (no clang++)"
  exit 0
fi
# CMake probes for libFuzzer; without it the configure stops after the probe's failure.
if ! configure=$(cmake --preset fuzz 2>&1); then
  if grep -q 'PATHPLOT_HAVE_LIBFUZZER - Failed' <<<"$configure"; then
    echo "fuzz: skipped (no libFuzzer)"
    exit 0
  fi
  echo "$configure"
  exit 1
fi
# Only the fuzz targets and the Qt-free layers they link are built.
cmake --build --preset fuzz

# The same inputs every time: every seed once, and a fixed run of random segments.
ctest --preset fuzz
"$out/fuzz/stroke_fuzz" -max_total_time=$((seconds / 4)) -timeout=5 -artifact_prefix="$out/stroke-"
"$out/fuzz/svg_fuzz" -max_total_time=$((seconds / 4)) -timeout=5 -artifact_prefix="$out/svg-"

mkdir -p "$out/corpus"
cp -n "$root"/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
exec "$out/fuzz/reader_fuzz" -max_total_time=$((seconds - 2 * (seconds / 4))) -max_len=4096 -timeout=5 \
  -dict="$root/fuzz/reader.dict" -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
