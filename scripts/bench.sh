#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them: fractals_bench (whole
# pictures, the program's way and the plain way), then fractals_window_bench (the cost of
# presenting in a real window; in Xvfb when there is no display). Extra arguments go to
# fractals_bench (for example --benchmark_filter=BM_Picture/15/6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DFRACTALS_TESTS=ON \
  -DFRACTALS_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals_bench fractals_window_bench
"$top/build/bench/fractals_bench" "$@"
if [ -n "${DISPLAY:-}" ]; then
  "$top/build/bench/fractals_window_bench"
else
  xvfb-run -a -s "-screen 0 640x480x24" "$top/build/bench/fractals_window_bench"
fi
