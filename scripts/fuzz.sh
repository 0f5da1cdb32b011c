#!/usr/bin/env bash
# Fuzzes the reader and the stroke with libFuzzer: scripts/fuzz.sh [SECONDS]
# Configures and builds the fuzz targets through CMake (-DPATHPLOT_FUZZ=ON, clang) in build-fuzz,
# replays the reader's seeds and a fixed stroke run, then fuzzes for SECONDS in all: two thirds
# of them the reader, one third the stroke. Exits non-zero on any finding.
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
cxx=${FUZZ_CXX:-}
if [[ -z $cxx ]]; then
  for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null 2>&1; then
      cxx=$candidate
      break
    fi
  done
fi
mkdir -p "$out"

probe=$out/probe.cpp
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if [[ -z $cxx ]] || ! "$cxx" -fsanitize=fuzzer "$probe" -o "$out/probe" >/dev/null 2>&1; then
  echo "fuzz: skipped (no libFuzzer)"
  exit 0
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DPATHPLOT_FUZZ=ON -DPATHPLOT_TESTS=OFF -DPATHPLOT_BENCH=OFF >/dev/null
# Only the fuzz targets and the Qt-free layers they link are built.
cmake --build "$out" --target reader_fuzz stroke_fuzz

# The same inputs every time: every seed once, and a fixed run of random segments.
"$out/fuzz/reader_fuzz" "$root"/fuzz/seeds/*
"$out/fuzz/stroke_fuzz" -seed=1 -runs=200000
"$out/fuzz/stroke_fuzz" -max_total_time=$((seconds / 3)) -timeout=5 -artifact_prefix="$out/stroke-"

mkdir -p "$out/corpus"
cp -n "$root"/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
exec "$out/fuzz/reader_fuzz" -max_total_time=$((seconds - seconds / 3)) -max_len=4096 -timeout=5 \
  -dict="$root/fuzz/reader.dict" -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
