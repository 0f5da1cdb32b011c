#!/usr/bin/env bash
# Makes sure the Debian packages that building, running, testing and packaging pathplot need are
# installed. As root it installs what is missing, waiting for another apt or dpkg to finish;
# otherwise it prints the apt-get line to run and fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libgl-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev gcovr ccache
  xvfb xauth xdotool x11-utils weston imagemagick librsvg2-bin gnuplot-nox
  desktop-file-utils dpkg-dev debhelper devscripts equivs fakeroot file man-db lintian appstream
  autopkgtest
  at-spi2-core python3-pyatspi dbus dbus-daemon dbus-x11 fonts-dejavu-core libx11-6 libxfixes3
)

# Present means installed: a package whose triggers are still to run is installed all the same.
declare -A present=()
while read -r package want flag status; do
  if [[ "$want $flag" =~ ^(install|hold)\ ok$ && $status =~ ^(installed|triggers-awaited|triggers-pending)$ ]]; then
    present[${package%%:*}]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for package in "${packages[@]}"; do
  [[ -n ${present[$package]:-} ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# Another apt or dpkg may be running (an unattended upgrade): wait for it, up to ten minutes.
apt=(apt-get -o DPkg::Lock::Timeout=600)
line="install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "pathplot needs these Debian packages; install them as root with:" >&2
  echo "  sudo apt-get update && sudo apt-get $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
# shellcheck disable=SC2086
"${apt[@]}" $line -qq >/dev/null
