#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts fractals.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals fractals2
exec "$top/build/fractals" "$@"
