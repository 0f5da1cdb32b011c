#!/usr/bin/env bash
# Times whole processes side by side on a random walk inside the surface, in alternating pairs,
# and prints min/median/max of each ratio:
#   pathplot-check FILE            / getline + strtod into a vector of pairs (bench/getline_strtod.cpp)
#   pathplot-check --png OUT FILE  / gnuplot's png terminal (lw 3, 800 x 600, the surface's ranges)
# and, on two walks of PEAK_LINES lines (decimals by line, and each number's form its own), the
# distance to the machine and the use of its cores:
#   pathplot-check FILE            / wc -l FILE
#   pathplot-check --png OUT FILE  / wc -l FILE
#   pathplot-check FILE pinned to one core (taskset -c 0) / free to use all (on the mixed walk)
#   pathplot-check --svg OUT FILE  / pathplot-check --png OUT FILE (on the mixed walk)
# on the same points written in full as tools write them (%.17g, %.18e, %f; LINES lines each):
#   pathplot-check FILE            / wc -l FILE
#   pathplot-check --png OUT FILE  / wc -l FILE
#   and the summary's time per byte against that of the mixed walk of LINES lines
# and the peak RSS of the summary, of --png and of --svg.
# Usage: bench/whole_process.sh [BUILD_DIR] [LINES]
#   BUILD_DIR: a build folder with the benchmarks (default: build-dev/, the dev preset's, made if
#   missing); the walks are kept in its bench/walks/ and the outputs removed at the end.
#   environment: PAIRS (default 7), PNG_PAIRS (default 5: gnuplot takes
#   long; 0 leaves gnuplot out), PEAK_LINES (default
#   30000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-dev}
lines=${2:-10000000}
pairs=${PAIRS:-7}
png_pairs=${PNG_PAIRS:-5}
peak_lines=${PEAK_LINES:-30000000}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  (cd "$root" && cmake --preset dev) >/dev/null
fi
if ! grep -q '^PATHPLOT_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "whole_process.sh: $build is configured without the benchmarks (BUILD_TESTING=OFF or" \
    "PATHPLOT_BENCH=OFF); give a build folder that has them, e.g. build-dev/" >&2
  exit 2
fi
cmake --build "$build" --target pathplot-check getline_strtod >/dev/null
build=$(cd "$build" && pwd)
check=$build/src/pathplot-check
anchor=$build/bench/getline_strtod
walk_dir=$build/bench/walks
mkdir -p "$walk_dir"

# A walk inside the surface in small steps, fixed seed: walk LINES [KIND]. Its numbers are
# integers or have 1 to 3 decimals: by line (no KIND: line i has i % 4 decimals), or, for "mixed",
# each number its own form (40 % integers, 20 % each with 1, 2 and 3 decimals), as in files
# written with %g or by a spreadsheet. The long forms write the same points' numbers in full as
# tools do: "g17" with %.17g (a double's round trip, as Python's repr and JSON write it), "e18"
# with %.18e (numpy.savetxt's default), "f6" with %f. Kept under a name that says how it was made,
# so that runs share it.
walk() {
  local n=$1 kind=${2:-} file=$walk_dir/pathplot-walk-$1-seed42${2:+-$2}.txt format=
  case $kind in
  g17) format=%.17g ;;
  e18) format=%.18e ;;
  f6) format=%.6f ;;
  esac
  if [[ ! -f $file ]]; then
    awk -v n="$n" -v mixed="${kind:+1}" -v format="$format" '
      function decimals() { r = rand(); return r < 0.4 ? 0 : r < 0.6 ? 1 : r < 0.8 ? 2 : 3 }
      BEGIN {
        srand(42); x = 0; y = 0
        for (i = 0; i < n; i++) {
          x += rand() * 8 - 4; y += rand() * 8 - 4
          if (x < -399) x = -399; if (x > 399) x = 399; if (y < -299) y = -299; if (y > 299) y = 299
          if (format != "") { printf format " " format "\n", x, y; continue }
          if (mixed) { dx = decimals(); dy = decimals() } else dx = dy = i % 4
          if (dx == 0) printf "%d", x; else printf "%.*f", dx, x
          if (dy == 0) printf " %d\n", y; else printf " %.*f\n", dy, y
        }
      }' >"$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

work=$(mktemp -d "$build/bench/whole_process.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { # wall-clock seconds of one run of the command, its output dropped
  local TIMEFORMAT=%3R
  { time "$@" >/dev/null 2>&1; } 2>&1
}

# min/median/max of the numbers on standard input
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "min %.3f  median %.3f  max %.3f", v[1], m, v[NR] }'
}

# Whether VALUE keeps to the target "OP LIMIT" (OP is <= or >=): met or missed.
verdict() {
  awk -v value="$1" -v op="$2" -v limit="$3" \
    'BEGIN { print ((op == "<=" ? value <= limit : value >= limit) ? "met" : "missed") }'
}

# Runs the given count of alternating pairs (ours first in even pairs, theirs first in odd ones)
# and prints min/median/max of the ratio ours / theirs and of both times. The commands are given
# as two strings for eval. With a TARGET ("<= 4"), says whether the median ratio meets it.
compare() {
  local pairs=$1 label=$2 ours=$3 theirs=$4 target=${5:-} i a b median
  : >"$work/ratios"
  : >"$work/ours"
  : >"$work/theirs"
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      a=$(seconds eval "$ours")
      b=$(seconds eval "$theirs")
    else
      b=$(seconds eval "$theirs")
      a=$(seconds eval "$ours")
    fi
    echo "$a" >>"$work/ours"
    echo "$b" >>"$work/theirs"
    awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$work/ratios"
  done
  printf '%s (%d pairs)\n  ratio  %s\n  ours   %s s\n  anchor %s s\n' "$label" "$pairs" "$(stats <"$work/ratios")" \
    "$(stats <"$work/ours")" "$(stats <"$work/theirs")"
  ours_median=$(stats <"$work/ours" | awk '{ print $4 }')
  if [[ -n $target ]]; then
    median=$(stats <"$work/ratios" | awk '{ print $4 }')
    echo "  target: median ratio $target: $(verdict "$median" $target)"
  fi
}

file=$(walk "$lines")
echo "input: $lines lines, $(($(stat -c %s "$file") / 1000000)) MB"
compare "$pairs" "pathplot-check FILE / getline + strtod" "'$check' '$file'" "'$anchor' '$file'"

if ((png_pairs == 0)); then
  echo "pathplot-check --png / gnuplot png: skipped (PNG_PAIRS=0)"
elif command -v gnuplot >/dev/null; then
  compare "$png_pairs" "pathplot-check --png / gnuplot png" "'$check' --png '$work/ours.png' '$file'" \
    "gnuplot -e \"set terminal png size 800,600; set output '$work/gnuplot.png'; unset key;
      set xrange [-400:400]; set yrange [-300:300]; plot '$file' with lines lw 3\""
else
  echo "pathplot-check --png / gnuplot png: skipped (no gnuplot; scripts/deps.sh installs it)"
fi

# The machine itself: counting the lines of the same file, from the page cache. On both walks: in
# the mixed one no branch on a number's form can be learnt.
for kind in "" mixed; do
  peak_file=$(walk "$peak_lines" $kind)
  echo "input: $peak_lines lines, ${kind:-by line} decimals, $(($(stat -c %s "$peak_file") / 1000000)) MB"
  compare "$pairs" "pathplot-check FILE / wc -l FILE" "'$check' '$peak_file'" \
    "wc -l '$peak_file'" "<= 4"
  compare "$pairs" "pathplot-check --png OUT FILE / wc -l FILE" \
    "'$check' --png '$work/wc.png' '$peak_file'" "wc -l '$peak_file'" "<= 8"
done
compare "$pairs" "pathplot-check FILE on one core / on all" \
  "taskset -c 0 '$check' '$peak_file'" "'$check' '$peak_file'" ">= 1.6"

compare "$pairs" "pathplot-check --svg OUT FILE / --png OUT FILE" \
  "'$check' --svg '$work/walk.svg' '$peak_file'" "'$check' --png '$work/walk.png' '$peak_file'" \
  "<= 2"
rm -f "$work/walk.svg"

# Numbers as tools write them: the same walk's points in full, against the machine, and per byte
# against the short numbers of the mixed walk (its median summary time).
mixed_file=$(walk "$lines" mixed)
compare "$pairs" "pathplot-check FILE / wc -l FILE, $lines lines, mixed" "'$check' '$mixed_file'" \
  "wc -l '$mixed_file'"
mixed_per_byte=$(awk -v t="$ours_median" -v b="$(stat -c %s "$mixed_file")" 'BEGIN { print t / b }')
for kind in g17 e18 f6; do
  long_file=$(walk "$lines" $kind)
  echo "input: $lines lines, $kind, $(($(stat -c %s "$long_file") / 1000000)) MB"
  compare "$pairs" "pathplot-check FILE / wc -l FILE" "'$check' '$long_file'" \
    "wc -l '$long_file'" "<= 6"
  long_per_byte=$(awk -v t="$ours_median" -v b="$(stat -c %s "$long_file")" 'BEGIN { print t / b }')
  compare "$pairs" "pathplot-check --png OUT FILE / wc -l FILE" \
    "'$check' --png '$work/wc.png' '$long_file'" "wc -l '$long_file'" "<= 10"
  per_byte=$(awk -v l="$long_per_byte" -v m="$mixed_per_byte" 'BEGIN { printf "%.2f", l / m }')
  echo "  summary time per byte / the mixed walk's (medians): $per_byte;" \
    "target <= 2: $(verdict "$per_byte" "<=" 2)"
done

peak() { # peak RSS in MiB of one run
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
}
summary_rss=$(peak "$check" "$peak_file")
png_rss=$(peak "$check" --png "$work/peak.png" "$peak_file")
svg_rss=$(peak "$check" --svg "$work/peak.svg" "$peak_file")
rm -f "$work/peak.svg"
echo "peak RSS on $peak_lines lines: summary $summary_rss MiB, --png $png_rss MiB," \
  "--svg $svg_rss MiB"
echo "  target: each <= 64 MiB: summary $(verdict "$summary_rss" "<=" 64)," \
  "--png $(verdict "$png_rss" "<=" 64), --svg $(verdict "$svg_rss" "<=" 64)"
