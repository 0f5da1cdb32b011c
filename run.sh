#!/usr/bin/env bash
# Builds pathplot and starts it in FOLDER (default: examples/, which holds a sample vstup.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "${1:-$root/examples}" && pwd)

"$root/scripts/deps.sh"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target pathplot)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "pathplot: no display to open its window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
cd "$folder"
# Without a session bus, Qt's accessibility bridge would autolaunch one that outlives the window;
# a private bus for this run ends with it.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  exec dbus-run-session -- "$root/build-release/src/pathplot"
fi
exec "$root/build-release/src/pathplot"
