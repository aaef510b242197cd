#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs what building and running need (not the test tools), builds the programs in Release
# without the tests and benchmarks, and starts fractals, or fractals2 when that is the first
# argument. Any key closes the intro screen; the space bar ends the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=fractals
if [ $# -gt 0 ]; then
  case "$1" in
    fractals | fractals2) program=$1 ;;
    *) echo "usage: scripts/run.sh [fractals|fractals2]" >&2; exit 2 ;;
  esac
fi
"$top/scripts/setup.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DFRACTALS_TESTS=OFF \
  -DFRACTALS_BENCH=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals fractals2
exec "$top/build/$program"
