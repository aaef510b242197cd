#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs what is missing, builds, and runs every test: once in Release, once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), the unit tests once more with
# ThreadSanitizer (build-tsan/), and a short scripted session of the explorer under valgrind's
# memcheck. Any failure, sanitizer report or valgrind error fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
# At most 8 jobs: the end-to-end tests each run an X server and a program in real time.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DFRACTALS_TESTS=ON \
  -DFRACTALS_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
# The end-to-end tests (label e2e) run after the others: each runs an X server, a window manager
# and the program against deadlines, which the long identity tests beside them could starve.
(cd "$top/build" && ctest --output-on-failure -j"$jobs" -LE e2e &&
  ctest --output-on-failure -j"$jobs" -L e2e)

# Memcheck on the Release build: the robustness tests' scripted sessions (start-up, every key
# command, intro prompts across midnight, key floods), a few seconds under valgrind. The test
# binary counts allocations with its own operator new over malloc, so valgrind is told to leave
# the executable's allocation functions alone and to watch malloc and free beneath them.
# Leaks count when definite: the walk's worker thread lives until the process ends, and its
# thread-local block shows as possibly lost.
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --soname-synonyms=somalloc=nouserintercepts -q \
  "$top/build/tests/robustness_test" --gtest_filter='Robustness.*:NearMidnight/*'

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DFRACTALS_SANITIZE=ON \
  -DFRACTALS_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
# Every sanitizer report ends the process with an error, leaks included, so ctest sees it. The
# identity tests of the slowest settings run here too (up to two or three minutes each, side by
# side).
(cd "$top/build-asan" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" -LE e2e &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" -L e2e)

# ThreadSanitizer on the unit tests, the deep seeded soak among them: deep pictures are drawn by
# two threads. The programs and the end-to-end tests are left out (SDL and Xlib are not built for
# it), and so are the slowest identity tests, whose time goes into the single-threaded plain
# evaluation.
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRACTALS_TSAN=ON \
  -DFRACTALS_APPS=OFF -DFRACTALS_BENCH=OFF >/dev/null
cmake --build "$top/build-tsan" -j"$jobs"
(cd "$top/build-tsan" &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j"$jobs" -E 'PictureIdentitySlow')
