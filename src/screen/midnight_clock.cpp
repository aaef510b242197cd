// SPDX-License-Identifier: GPL-2.0-only
// midnight_clock.cpp - local seconds since midnight, moved on by the monotonic clock.
#include "midnight_clock.h"

#include <cmath>

double readMidnightClock(MidnightClock& clock, double local, double monotonic) {
  const bool moved = local != clock.lastLocal;
  if (!clock.started || (moved && std::fabs(local - (monotonic + clock.offset)) > CLOCK_JUMP_S)) {
    clock.offset = local - monotonic;
    clock.started = true;
  }
  clock.lastLocal = local;
  double seconds = std::fmod(monotonic + clock.offset, 86400.0);
  if (seconds < 0) seconds += 86400.0;
  if (seconds >= 86400.0) seconds = 0;  // a tiny negative remainder rounded up
  return seconds;
}
