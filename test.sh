#!/usr/bin/env bash
# Builds everything and runs every test, the long ones included, twice: in the dev preset's build
# and in the asan preset's (AddressSanitizer and UndefinedBehaviorSanitizer). Then checks src/
# with clang-tidy and fuzzes the reader and the stroke for a bounded time (the fuzz preset).
# Last, the Windows stage: both programs cross-built with mingw-w64 (the windows preset), their
# tests run under Wine (the window end to end in Xvfb and the installer among them), clang-tidy
# over the files that only that build compiles, and pathplot-check.exe's output compared with
# the Linux program's, byte for byte.
# Prints one line per stage, the output of whatever failed, and a closing line; each stage's
# whole output is in a log file in its build folder (build-PRESET).
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh" || exit 1

jobs=$(nproc)
passed=()
failed=()

# build NAME PRESET: configures and builds the preset in build-PRESET
build() {
  local name=$1 preset=$2
  local dir=$root/build-$preset
  mkdir -p "$dir"
  local log=$dir/build.log
  if (cd "$root" && cmake --preset "$preset" && cmake --build --preset "$preset" -j"$jobs") \
    >"$log" 2>&1; then
    echo "== $name build: passed"
    passed+=("$name build")
    return 0
  fi
  echo "== $name build: FAILED (log: $log)"
  # Ninja's progress lines say nothing; the rest is the compiler's and CMake's messages.
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log"
  failed+=("$name build")
  return 1
}

# skips LOG DIR: each skipped test of the run whose CTest output is LOG, with its reason, which
# CTest shows only with -V: its record of the run in DIR holds every test's output. GoogleTest
# gives the reason on the line after "FILE:LINE: Skipped", Python's unittest after "skipped".
skips() {
  awk '
    FNR == NR {
      if (/^The following tests did not run:/) { listing = 1; next }
      if (listing && /\(Skipped\)$/) {
        n = $0; sub(/^[ \t]*[0-9]+ - /, "", n); sub(/ \(Skipped\)$/, "", n); skipped[n] = 1
      } else if (listing && !/^[ \t]/) listing = 0
      next
    }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
    /^Output:$/ { output = 1; next }
    !output { next }
    after && NF { reason = $0; after = 0; next }
    /: Skipped$/ && reason == "" { after = 1; next }
    / \.\.\. skipped / && reason == "" { reason = $0; sub(/.* \.\.\. skipped /, "", reason); next }
    /^<end of output>$/ {
      output = 0
      if (name in skipped)
        printf "   skipped: %s: %s\n", name, reason == "" ? "no reason given" : reason
    }
  ' "$1" "$2/Testing/Temporary/LastTest.log"
}

# run_tests NAME TEST_PRESET DIR
run_tests() {
  local name=$1 preset=$2 dir=$3
  local log=$dir/test.log
  (cd "$root" && ctest --preset "$preset" -j"$jobs") >"$log" 2>&1
  local status=$?
  local summary skipped
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test ran")
  skipped=$(grep -c '\*\*\*Skipped' "$log")
  [[ $skipped -gt 0 ]] && summary+=", $skipped skipped"
  if [[ $status -eq 0 ]]; then
    echo "== $name tests: passed ($summary)"
    skips "$log" "$dir"
    passed+=("$name tests")
    return
  fi
  echo "== $name tests: FAILED ($summary; log: $log)"
  skips "$log" "$dir"
  # Each failed test's status line and output, then CTest's list of them.
  awk '/^ *Start +[0-9]+: /                  { show = 0; next }
       /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / { show = ($0 !~ /  Passed  / && $0 !~ /\*\*\*Skipped/) }
       /^[0-9]+% tests passed/              { show = 0 }
       /^The following tests FAILED:/       { show = 1 }
       /^Errors while running CTest/        { show = 0 }
       show' "$log"
  failed+=("$name tests")
}

# tidy [NAME DIR]: clang-tidy over src/ with the compile commands of the build in DIR (default:
# the dev build's); the Windows build's covers the files that only it compiles
tidy() {
  local name=${1:-clang-tidy} dir=${2:-$root/build-dev}
  local log=$dir/tidy.log
  if "$root/scripts/tidy.sh" "$dir" >"$log" 2>&1; then
    echo "== $name: passed ($(tail -n 1 "$log"))"
    passed+=("$name")
    return
  fi
  echo "== $name: FAILED (log: $log)"
  cat "$log"
  failed+=("$name")
}

# suite NAME CONFIGURE_PRESET TEST_PRESET
suite() {
  local name=$1 preset=$2 tests=$3
  if build "$name" "$preset"; then
    run_tests "$name" "$tests" "$root/build-$preset"
    if [[ $preset == dev ]]; then
      tidy
    fi
  else
    failed+=("$name tests (not run)")
    if [[ $preset == dev ]]; then
      failed+=("clang-tidy (not run)")
    fi
  fi
}

suite normal dev dev-full
suite sanitizer asan asan

if [[ -x "$root/scripts/fuzz.sh" ]]; then
  mkdir -p "$root/build-fuzz"
  log=$root/build-fuzz/fuzz.log
  if "$root/scripts/fuzz.sh" "${PATHPLOT_FUZZ_SECONDS:-60}" >"$log" 2>&1; then
    summary=$(grep -E '^Done [0-9]+ runs|^fuzz: ' "$log" | tail -n 1)
    echo "== fuzzing: passed (${summary:-see $log})"
    passed+=(fuzzing)
  else
    summary=$(grep -E '^SUMMARY: |^==[0-9]+== ?ERROR: |^artifact_prefix|Test unit written to' "$log")
    echo "== fuzzing: FAILED (log: $log)"
    # A finding has libFuzzer's summary; anything else (a build that failed) its last lines.
    if [[ -n $summary ]]; then
      echo "$summary"
    else
      tail -n 15 "$log"
    fi
    failed+=(fuzzing)
  fi
fi

# windows: installs and builds what the Windows build needs (scripts/windows-deps.sh), builds it,
# runs its tests under Wine with one wineserver for the whole run, in a Wine prefix in the build
# tree, and compares its output with the dev build's program.
windows() {
  local dir=$root/build-windows
  mkdir -p "$dir"
  if ! "$root/scripts/windows-deps.sh" "$dir/deps" >"$dir/deps.log" 2>&1; then
    echo "== windows build: FAILED (log: $dir/deps.log)"
    tail -n 20 "$dir/deps.log"
    failed+=("windows build" "windows tests (not run)")
    return
  fi
  export WINEPREFIX=$dir/wine WINEDEBUG=-all
  # One server for the whole run; the prefix's own services start here, outside any test, so
  # that none of them holds a test's output open. The server needs the prefix's folder to exist.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1
  if build windows windows; then
    run_tests windows windows "$dir"
    tidy "windows clang-tidy" "$dir"
    local log=$dir/diff.log
    if [[ ! -x $root/build-dev/src/pathplot-check ]]; then
      echo "== windows differential: not run (no Linux build)"
      failed+=("windows differential (not run)")
    elif "$root/scripts/windows-diff.sh" "$root/build-dev/src/pathplot-check" \
      "$dir/src/pathplot-check.exe" "$dir/diff" >"$log" 2>&1; then
      echo "== windows differential: passed ($(tail -n 1 "$log"))"
      passed+=("windows differential")
    else
      echo "== windows differential: FAILED (log: $log)"
      tail -n 20 "$log"
      failed+=("windows differential")
    fi
  else
    failed+=("windows tests (not run)" "windows clang-tidy (not run)")
  fi
  wineserver -k || true
  unset WINEPREFIX WINEDEBUG
}

if [[ ${PATHPLOT_WINDOWS:-1} != 0 ]]; then
  windows
fi

join() {
  local IFS=,
  local list="${*:-none}"
  echo "${list//,/, }"
}
echo "test.sh: passed: $(join "${passed[@]}"); failed: $(join "${failed[@]}")"
[[ ${#failed[@]} -eq 0 ]]
