#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Measures the resident memory of fractals after key floods, in an Xvfb of its own: start-up,
# NIV 15, then floods of every command key (several hundred presses, typed faster than the
# pictures are drawn). Prints VmRSS (now) and VmHWM (the peak) from /proc. Uses the Release
# build in build/ (scripts/run.sh or scripts/test.sh makes it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$top/build/fractals"}
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display SDL_VIDEODRIVER=x11 "$program" &
pid=$!
sleep 1
keys() { DISPLAY=$display xdotool key --delay 5 "$@"; }
keys x
keys $(printf 'Up %.0s' $(seq 9))
for round in 1 2 3; do
  keys $(printf 'Return %.0s' $(seq 8)) $(printf 'Right %.0s' $(seq 10)) \
    $(printf 'Left %.0s' $(seq 10)) $(printf '1 3 2 5 plus minus i %.0s' $(seq 10)) \
    $(printf 'Down Up %.0s' $(seq 20)) Escape x
  sleep 2
done
sleep 3
grep -E 'VmRSS|VmHWM' "/proc/$pid/status"
kill "$pid"
wait "$pid" || true
