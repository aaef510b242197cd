#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the Debian package: installs what is missing, builds the programs in Release in
# build-package/ (no tests, no benchmarks), runs cpack -G DEB there and checks the package with
# lintian. The package is build-package/fractals_<version>_<arch>.deb; install it with
# `sudo apt install ./build-package/fractals_*.deb`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
build=$top/build-package
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRACTALS_TESTS=OFF \
  -DFRACTALS_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/fractals_*.deb)
echo "built $deb"
# Errors and warnings fail; the informational tags shown are explained in the README.
lintian --fail-on error,warning --display-info "$deb"
