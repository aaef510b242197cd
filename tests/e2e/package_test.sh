#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The Debian package: cpack -G DEB from the build directory, then the package extracted into a
# scratch root, its files checked as installed_test.sh checks an installation, its control file
# read, lintian run on it (Release builds), and end-to-end cases run on the extracted programs.
# Usage: package_test.sh <cpack> <build directory> <e2e_test> <run lintian: 0 or 1>
set -euo pipefail
cpack=$1 build=$2 e2e=$3 lint=$4
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >/dev/null
deb=$(ls "$scratch"/fractals_*.deb)
dpkg-deb -x "$deb" "$scratch/root"
bash "$here/installed_files.sh" "$scratch/root/usr"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libpng16 libc6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$(sed -n 's/^fractals \([^ ]*\)$/\1/p' <("$scratch/root/usr/bin/fractals" --version))" ] ||
  { echo "package version $version is not the program's" >&2; exit 1; }
if [ "$lint" = 1 ]; then
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian fails" >&2; exit 1; }
fi
cd /
FRACTALS_BIN_DIR="$scratch/root/usr/bin" "$e2e" \
  --gtest_filter='Programs/EndToEnd.Runs/IntroAtStartThenSpaceClosesIt:Programs/EndToEnd.Runs/Fractals2ShowsFixedFigureRow:Programs/WithoutDisplay.*/NoVariables*'
