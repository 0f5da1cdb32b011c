#!/usr/bin/env bash
# Makes what the Windows build needs: the mingw-w64 cross compiler, Wine to run its programs,
# wixl for the installer and zlib from Debian's packages (as root, installing what is missing), then libpng and GoogleTest
# cross-built as static libraries into DEPS (default: build-windows/deps). libpng is Debian's own
# source package, the same upstream version as the Linux build's libpng-dev; GoogleTest is
# /usr/src/googletest. Nothing is written outside DEPS and apt's own places.
#
# usage: scripts/windows-deps.sh [DEPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:-$root/build-windows/deps}
triple=x86_64-w64-mingw32
jobs=$(nproc)

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 cmake ninja-build dpkg-dev googletest libpng-dev
  # the toolkit's tests make windows, which Wine makes only on an X display
  xvfb
  # the installer: wixl builds it, libmsi through Debian's python3 settles what wixl leaves loose
  wixl msitools gir1.2-libmsi-1.0 python3-gi
)

present() {
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == ii* ]]
}
missing=()
for package in "${packages[@]}"; do
  present "$package" || missing+=("$package")
done

apt=(apt-get -o DPkg::Lock::Timeout=600)
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "the Windows build needs these Debian packages; install them as root with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" update -qq
  "${apt[@]}" install -y --no-install-recommends -qq "${missing[@]}" >/dev/null
fi

# The toolchain that the project's own Windows build uses, for the libraries too.
toolchain=$root/cmake/toolchains/mingw-w64.cmake
mkdir -p "$deps"
# Built as their own projects, without the project's flags, but with the same hardening.
common=(-G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_FIND_ROOT_PATH="$deps"
        -DCMAKE_C_FLAGS="-fstack-protector-strong" -DCMAKE_CXX_FLAGS="-fstack-protector-strong")

# libpng: Debian's source package of the version that libpng-dev has on this machine.
version=$(dpkg-query -W -f='${source:Version}' libpng-dev)
upstream=${version%%-*}
if [[ ! -f $deps/.libpng-$version ]]; then
  sources=$deps/src
  mkdir -p "$sources"
  # Exactly that version's source if the archive still has it, else the newest of the same
  # upstream version that it has (a later security update); the version check after the build
  # tells.
  fetch() {
    local v
    for v in "$version" $(apt-cache showsrc libpng1.6 | awk '/^Version: /{ print $2 }' | sort -Vr); do
      [[ ${v%%-*} == "$upstream" ]] || continue
      (cd "$sources" && rm -f libpng1.6_*.dsc libpng1.6_*.debian.* &&
        "${apt[@]}" source -qq --download-only "libpng1.6=$v") >/dev/null 2>&1 && return 0
    done
    return 1
  }
  if ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package: libpng1.6$'; then
    # apt knows no source packages yet: deb-src entries for the archives its binary packages
    # come from.
    if [[ $(id -u) -ne 0 ]]; then
      echo "apt-get source libpng1.6 needs a deb-src line; run this script as root" >&2
      exit 1
    fi
    "$root/scripts/deb-src.sh"
    "${apt[@]}" update -qq
  fi
  fetch || {
    echo "apt-get source libpng1.6 failed" >&2
    exit 1
  }
  dsc=$(find "$sources" -maxdepth 1 -name "libpng1.6_$upstream-*.dsc" | sort -V | tail -n 1)
  [[ -n $dsc ]] || {
    echo "no source of libpng $upstream in the archive" >&2
    exit 1
  }
  rm -rf "$sources/libpng"
  dpkg-source --no-check -x "$dsc" "$sources/libpng" >/dev/null
  cmake -S "$sources/libpng" -B "$deps/build/libpng" "${common[@]}" -DPNG_SHARED=OFF \
    -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_FILES=ON -DZLIB_LIBRARY=/usr/$triple/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/$triple/include >/dev/null
  cmake --build "$deps/build/libpng" -j"$jobs" >/dev/null
  cmake --install "$deps/build/libpng" >/dev/null
  grep -q "PNG_LIBPNG_VER_STRING \"$upstream\"" "$deps/include/png.h" || {
    echo "libpng: built $(grep -o 'PNG_LIBPNG_VER_STRING "[^"]*"' "$deps/include/png.h"), wanted $upstream" >&2
    exit 1
  }
  touch "$deps/.libpng-$version"
fi

# GoogleTest as Debian ships its source.
gtest=$(dpkg-query -W -f='${Version}' googletest)
if [[ ! -f $deps/.googletest-$gtest ]]; then
  cmake -S /usr/src/googletest -B "$deps/build/googletest" "${common[@]}" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$deps/build/googletest" -j"$jobs" >/dev/null
  cmake --install "$deps/build/googletest" >/dev/null
  touch "$deps/.googletest-$gtest"
fi
