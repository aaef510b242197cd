#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The installed programs: `cmake --install` puts fractals, fractals2 and fractals-picture in bin/
# under the prefix, with their menu entries, icons, metainfo and manual pages, and they run from
# anywhere. Installs into a scratch prefix, checks those files and runs end-to-end cases on the
# installed copies, from the root directory.
# Usage: installed_test.sh <cmake> <build directory> <e2e_test>
set -euo pipefail
cmake=$1 build=$2 e2e=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
bash "$(dirname "$0")/installed_files.sh" "$prefix"
cd /
FRACTALS_BIN_DIR="$prefix/bin" "$e2e" \
  --gtest_filter='Programs/EndToEnd.Runs/IntroAtStartThenSpaceClosesIt:Programs/EndToEnd.Runs/Fractals2ShowsFixedFigureRow:Programs/WithoutDisplay.*/NoVariables*'
