#!/usr/bin/env bash
# Times `pathplot-check --png` against gnuplot's png terminal on the same 10-million-line random
# walk, in one run. Usage: bench/plot_vs_gnuplot.sh [BUILD_DIR] [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
lines=${2:-10000000}

if ! command -v gnuplot >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "needs gnuplot: sudo apt-get install -y gnuplot-nox" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox >/dev/null
fi
if [[ ! -x "$build/src/pathplot-check" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target pathplot-check
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A walk inside the surface in small steps: integers and numbers with 1 to 3 decimals.
awk -v n="$lines" 'BEGIN {
  srand(42); x = 0; y = 0
  for (i = 0; i < n; i++) {
    x += rand() * 8 - 4; y += rand() * 8 - 4
    if (x < -399) x = -399; if (x > 399) x = 399; if (y < -299) y = -299; if (y > 299) y = 299
    d = i % 4
    if (d == 0) printf "%d %d\n", x, y; else printf "%.*f %.*f\n", d, x, d, y
  }
}' >"$work/walk.txt"
echo "input: $(wc -l <"$work/walk.txt") lines, $(du -m "$work/walk.txt" | cut -f1) MB"

time_of() { # prints the wall-clock seconds of the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
ours=$(time_of "$build/src/pathplot-check" --png "$work/ours.png" "$work/walk.txt")
theirs=$(time_of gnuplot -e "set terminal png size 800,600; set output '$work/gnuplot.png';
  unset key; plot '$work/walk.txt' with lines lw 3")
printf 'pathplot-check --png: %.2f s\ngnuplot png:          %.2f s\nratio (gnuplot / pathplot-check): %.1f\n' \
  "$ours" "$theirs" "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')"
