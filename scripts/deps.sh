#!/usr/bin/env bash
# Makes sure the Debian packages that building, running and testing pathplot need are installed.
# As root it installs what is missing; otherwise it prints the apt-get line to run and fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick librsvg2-bin gnuplot-nox
  desktop-file-utils dpkg-dev file man-db lintian appstream
  at-spi2-core python3-pyatspi dbus dbus-daemon dbus-x11 fonts-dejavu-core libx11-6 libxfixes3
  qt6-wayland weston
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "pathplot needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get update && sudo $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
$line -qq >/dev/null
