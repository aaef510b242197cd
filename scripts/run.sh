#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts fractals, or fractals2 when that is
# the first argument.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=fractals
if [ $# -gt 0 ]; then
  case "$1" in
    fractals | fractals2) program=$1 ;;
    *) echo "usage: scripts/run.sh [fractals|fractals2]" >&2; exit 2 ;;
  esac
fi
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals fractals2
exec "$top/build/$program"
