#!/usr/bin/env bash
# Fuzzes the coordinate reader with libFuzzer for a bounded time: scripts/fuzz.sh [SECONDS]
# Builds into build-fuzz from the reader's sources alone (no Qt). Exits non-zero on any finding.
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
cxx=${FUZZ_CXX:-}
if [[ -z $cxx ]]; then
  for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null 2>&1; then
      cxx=$candidate
      break
    fi
  done
fi
mkdir -p "$out/corpus"

probe=$out/probe.cpp
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if [[ -z $cxx ]] || ! "$cxx" -fsanitize=fuzzer "$probe" -o "$out/probe" >/dev/null 2>&1; then
  echo "fuzz: skipped (no libFuzzer)"
  exit 0
fi

"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" \
  "$root"/src/coordinates/*.cpp "$root/src/failures/failures.cpp" "$root/fuzz/reader_fuzz.cpp" \
  -o "$out/reader_fuzz"

cp -n "$root"/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
exec "$out/reader_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
  -dict="$root/fuzz/reader.dict" -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
