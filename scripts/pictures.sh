#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Regenerates the README's pictures in docs/pictures/ with fractals-picture (installs what
# building needs, builds it in Release in build/). Each line below is a file name and the keys
# that make it, as a user would type them after start-up: the first key closes the intro.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target fractals-picture
pictures=(
  "intro.png"
  "fig0-circle.png x enter*2"
  "fig1-triangle-up.png x enter*3"
  "fig2-square.png x enter*4"
  "fig3-triangle-down.png x enter*5"
  "fig4-cross.png x enter*6"
  "fig5-branch.png x enter*7"
  "fig6-point.png x"
  "fig7-rhombus.png x enter"
  "sierpinsky.png x 3*3 2*3 enter*5 +*5"
  "deep.png x up*9 right 3*2 2*2 i"
)
mkdir -p "$top/docs/pictures"
for line in "${pictures[@]}"; do
  read -r name keys <<<"$line"
  # shellcheck disable=SC2086  # the keys are words
  "$top/build/fractals-picture" $keys -o "$top/docs/pictures/$name"
  echo "docs/pictures/$name: fractals-picture ${keys:+$keys }-o $name"
done
