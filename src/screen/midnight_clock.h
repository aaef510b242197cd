// SPDX-License-Identifier: GPL-2.0-only
// midnight_clock.h - the clock the explorer reads: local seconds since midnight that move with
// the monotonic clock.
//
// The intro screen waits half a second by reading the clock again and again, so a clock that
// stands still would hold it forever. This clock takes the local time once and then counts on
// with the monotonic clock; it follows the local time again only when that jumps (a change of
// the system time, daylight saving time, a resumed machine), never while it stands still.
#pragma once

struct MidnightClock {
  double offset = 0;     // local time minus monotonic time, seconds
  double lastLocal = 0;  // the local time at the reading before
  bool started = false;
};

// A jump of the local time against the monotonic clock by more than this is followed.
inline constexpr double CLOCK_JUMP_S = 1.0;

// Seconds since midnight, 0 again at midnight (0 <= result < 86400). `local` is the local time
// in seconds (since any midnight), `monotonic` the monotonic clock in seconds.
double readMidnightClock(MidnightClock& clock, double local, double monotonic);
