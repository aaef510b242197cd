#!/usr/bin/env bash
# The installed programs: `cmake --install` puts fractals and fractals2 in bin/ under the prefix,
# and they run from anywhere. Installs into a scratch prefix and runs two end-to-end cases on the
# installed copies, from the root directory.
# Usage: installed_test.sh <cmake> <build directory> <e2e_test>
set -euo pipefail
cmake=$1 build=$2 e2e=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in fractals fractals2; do
  [ -x "$prefix/bin/$program" ] || { echo "no $prefix/bin/$program" >&2; exit 1; }
done
cd /
FRACTALS_BIN_DIR="$prefix/bin" "$e2e" \
  --gtest_filter='Programs/EndToEnd.Runs/IntroAtStartThenSpaceClosesIt:Programs/EndToEnd.Runs/Fractals2ShowsFixedFigureRow:Programs/WithoutDisplay.*/NoVariables*'
