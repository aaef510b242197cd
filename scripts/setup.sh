#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing need, when missing.
# Used by run.sh and test.sh; safe to run again.
set -euo pipefail
packages=(g++ cmake make pkg-config libsdl2-dev googletest libgtest-dev libbenchmark-dev
  xvfb xdotool x11-utils valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
