#!/usr/bin/env bash
# Builds everything and runs every test twice: in a normal build and in one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Then fuzzes the reader for a bounded time.
# Prints one line per stage, the output of whatever failed, and a closing line; each stage's
# whole output is in a log file in its build folder.
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh" || exit 1

jobs=$(nproc)
passed=()
failed=()

# build NAME DIR CMAKE_ARGS...
build() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  local log=$dir/build.log
  if { cmake -S "$root" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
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

# run_tests NAME DIR
run_tests() {
  local name=$1 dir=$2
  local log=$dir/test.log
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 >"$log" 2>&1
  local status=$?
  local summary skipped
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test ran")
  skipped=$(grep -c '\*\*\*Skipped' "$log")
  [[ $skipped -gt 0 ]] && summary+=", $skipped skipped"
  if [[ $status -eq 0 ]]; then
    echo "== $name tests: passed ($summary)"
    passed+=("$name tests")
    return
  fi
  echo "== $name tests: FAILED ($summary; log: $log)"
  # Each failed test's status line and output, then CTest's list of them.
  awk '/^ *Start +[0-9]+: /                  { show = 0; next }
       /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / { show = ($0 !~ /  Passed  / && $0 !~ /\*\*\*Skipped/) }
       /^[0-9]+% tests passed/              { show = 0 }
       /^The following tests FAILED:/       { show = 1 }
       /^Errors while running CTest/        { show = 0 }
       show' "$log"
  failed+=("$name tests")
}

# suite NAME DIR CMAKE_ARGS...
suite() {
  local name=$1 dir=$2
  if build "$@"; then
    run_tests "$name" "$dir"
  else
    failed+=("$name tests (not run)")
  fi
}

suite normal "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DPATHPLOT_WERROR=ON
suite sanitizer "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DPATHPLOT_WERROR=ON -DPATHPLOT_SANITIZE=ON -DPATHPLOT_BENCH=OFF

if [[ -x "$root/scripts/fuzz.sh" ]]; then
  mkdir -p "$root/build"
  log=$root/build/fuzz.log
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

join() {
  local IFS=,
  local list="${*:-none}"
  echo "${list//,/, }"
}
echo "test.sh: passed: $(join "${passed[@]}"); failed: $(join "${failed[@]}")"
[[ ${#failed[@]} -eq 0 ]]
