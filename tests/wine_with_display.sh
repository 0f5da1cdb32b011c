#!/usr/bin/env bash
# Runs a Windows test program under Wine with an X display of its own, for the tests that make
# windows: Wine makes none without one. The display is an Xvfb on the first free number, ended
# with the program, whose exit status this gives.
# A wineserver's desktop stays on the display it was started with: these runs have a prefix of
# their own beside WINEPREFIX, take it one at a time and end its server after each, so that no
# run meets a desktop whose display is gone or that a run without a display started.
#
# usage: tests/wine_with_display.sh PROGRAM [ARGUMENT...]
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}-display
exec 9>"$WINEPREFIX.lock"
flock 9
work=$(mktemp -d)
xvfb=
finish() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# Xvfb writes the display's number into the pipe once it takes connections; the pipe closes
# empty if it cannot start.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
display=
read -r display <"$work/display" || true
if [[ -z $display ]]; then
  echo "wine_with_display.sh: Xvfb did not start (is xvfb installed?)" >&2
  exit 1
fi
status=0
DISPLAY=:$display wine "$@" || status=$?
exit "$status"
