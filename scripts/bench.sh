#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them. Extra arguments go
# to the benchmark binary (for example --benchmark_filter=BM_Picture/15/6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals_bench
exec "$top/build/bench/fractals_bench" "$@"
