#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs what is missing, builds the benchmarks in Release and runs them: fractals_bench (whole
# pictures, the program's way and the plain way), fractals_sample (the distribution over 200
# seeded random settings reached by the keys, NIV 15, one thread), then fractals_window_bench
# (the cost of presenting in a real window; in Xvfb when there is no display). Extra arguments go
# to fractals_bench (for example --benchmark_filter=BM_Picture/15/6); FRACTALS_SAMPLE_ARGS to
# fractals_sample (for example "--count=1000 --heavy"). On a shared machine, pin it to one core:
# taskset -c 3 scripts/bench.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DFRACTALS_TESTS=ON \
  -DFRACTALS_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals_bench fractals_sample \
  fractals_window_bench
"$top/build/bench/fractals_bench" "$@"
# shellcheck disable=SC2086 # the options are words
"$top/build/bench/fractals_sample" ${FRACTALS_SAMPLE_ARGS:-}
if [ -n "${DISPLAY:-}" ]; then
  "$top/build/bench/fractals_window_bench"
else
  xvfb-run -a -s "-screen 0 640x480x24" "$top/build/bench/fractals_window_bench"
fi
