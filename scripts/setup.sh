#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs the Debian/Ubuntu packages that are missing, in two sets. Used by run.sh and test.sh;
# safe to run again.
#   setup.sh run    what building and running the programs need
#   setup.sh test   that and what the tests, benchmarks and packaging need (the default)
# What each package is for:
#   g++ cmake make          the build (CMake 3.25 or newer, C++20)
#   pkg-config              lets CMake find libraries without their own CMake files
#   libsdl2-dev             the window, keyboard and events of the programs
#   libx11-dev              the SDL backend: the screen's size, the window manager, X errors
#   libpng-dev              fractals-picture's PNG files (and the icons drawn at build time)
# and for the tests (libx11-dev again: the end-to-end tests read screenshots through Xlib):
#   googletest libgtest-dev the unit and end-to-end tests
#   libbenchmark-dev        the benchmarks in bench/
#   xvfb xdotool            the end-to-end tests: an X server of their own, real key presses
#   xserver-xephyr x11-xserver-utils  the end-to-end tests: a screen resized with xrandr
#   openbox twm             the end-to-end tests: two window managers (one without full-screen)
#   faketime                the end-to-end tests: a wall clock that stands still
#   xauth                   xvfb-run, which bench.sh uses for the window benchmark
#   valgrind                test.sh runs a scripted session under memcheck
#   dpkg-dev file           cpack -G DEB: dpkg-shlibdeps computes the dependencies from the
#                           binaries, which CPack finds with file
#   lintian                 checks the Debian package
#   desktop-file-utils      desktop-file-validate, for the menu entries
#   appstream               appstreamcli validate, for the metainfo
#   man-db                  man, to check that the installed manual pages are found
set -euo pipefail
run_packages=(g++ cmake make pkg-config libsdl2-dev libx11-dev libpng-dev)
test_packages=(googletest libgtest-dev libbenchmark-dev xvfb xdotool xauth valgrind
  xserver-xephyr x11-xserver-utils openbox twm faketime
  dpkg-dev file lintian desktop-file-utils appstream man-db)
case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null; then
  echo "setup.sh: no apt-get here; install the equivalents of: ${missing[*]}" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: missing ${missing[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
# env passes the setting through sudo, which would otherwise drop it.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
