#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing need, when missing.
# Used by run.sh and test.sh; safe to run again. What each package is for:
#   g++ cmake make          the build (CMake 3.25 or newer, C++20)
#   pkg-config              lets CMake find libraries without their own CMake files
#   libsdl2-dev             the window, keyboard and events of the programs
#   libx11-dev              the end-to-end tests read screenshots through Xlib
#   googletest libgtest-dev the unit and end-to-end tests
#   libbenchmark-dev        the benchmarks in bench/
#   libx11-dev              also the SDL backend: the screen's size, the window manager, X errors
#   xvfb xdotool            the end-to-end tests: an X server of their own, real key presses
#   xserver-xephyr x11-xserver-utils  the end-to-end tests: a screen resized with xrandr
#   openbox twm             the end-to-end tests: two window managers (one without full-screen)
#   faketime                the end-to-end tests: a wall clock that stands still
#   xauth                   xvfb-run, which bench.sh uses for the window benchmark
#   valgrind                test.sh runs a scripted session under memcheck
set -euo pipefail
packages=(g++ cmake make pkg-config libsdl2-dev libx11-dev googletest libgtest-dev
  libbenchmark-dev xvfb xdotool xauth valgrind xserver-xephyr x11-xserver-utils openbox twm
  faketime)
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
