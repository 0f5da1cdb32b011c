#!/usr/bin/env bash
# Times `pathplot-check --png` against gnuplot's png terminal, whole processes side by side; now a
# part of bench/whole_process.sh, which also times the summary and the peak memory.
# Usage: bench/plot_vs_gnuplot.sh [BUILD_DIR] [LINES]
exec "$(dirname "$0")/whole_process.sh" "$@"
