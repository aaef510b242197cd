// SPDX-License-Identifier: GPL-2.0-only
// screen_clock_test.cpp - the clock the explorer reads: local time that moves on with the
// monotonic clock, also when the local time stands still.
#include <gtest/gtest.h>

#include <vector>

#include "midnight_clock.h"

namespace {

struct Reading {
  double local, monotonic, expected;
};

struct ClockCase {
  const char* name;
  std::vector<Reading> readings;
};

class MidnightClockReadings : public testing::TestWithParam<ClockCase> {};

TEST_P(MidnightClockReadings, GiveSecondsSinceMidnight) {
  MidnightClock clock;
  const ClockCase& c = GetParam();
  for (std::size_t i = 0; i < c.readings.size(); ++i) {
    const Reading& r = c.readings[i];
    const double got = readMidnightClock(clock, r.local, r.monotonic);
    EXPECT_NEAR(got, r.expected, 1e-6) << "reading " << i;
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 86400.0);
  }
}

constexpr double DAY = 86400, NOON = 12 * 3600.0, EPOCH_DAYS = 20000 * DAY;

INSTANTIATE_TEST_SUITE_P(
    Cases, MidnightClockReadings,
    testing::Values(
        // A local time that runs with the monotonic clock is the time of day.
        ClockCase{"Running",
                  {{EPOCH_DAYS + NOON, 5, NOON},
                   {EPOCH_DAYS + NOON + 0.25, 5.25, NOON + 0.25},
                   {EPOCH_DAYS + NOON + 60, 65, NOON + 60}}},
        // A local time that stands still: the clock moves on with the monotonic clock, so a
        // half-second wait ends.
        ClockCase{"Stopped",
                  {{EPOCH_DAYS + NOON, 5, NOON},
                   {EPOCH_DAYS + NOON, 5.3, NOON + 0.3},
                   {EPOCH_DAYS + NOON, 5.6, NOON + 0.6},
                   {EPOCH_DAYS + NOON, 3605, NOON + 3600}}},
        // Midnight passed: 0 again.
        ClockCase{"AcrossMidnight",
                  {{EPOCH_DAYS + DAY - 0.2, 10, DAY - 0.2},
                   {EPOCH_DAYS + DAY + 0.1, 10.3, 0.1},
                   {EPOCH_DAYS + DAY + 5, 15.2, 5}}},
        // Stopped just before midnight: the monotonic clock takes it past midnight.
        ClockCase{"StoppedBeforeMidnight",
                  {{EPOCH_DAYS + DAY - 0.2, 10, DAY - 0.2}, {EPOCH_DAYS + DAY - 0.2, 10.5, 0.3}}},
        // The local time jumps (the system time set, daylight saving time): followed.
        ClockCase{"JumpsForwardAndBack",
                  {{EPOCH_DAYS + NOON, 0, NOON},
                   {EPOCH_DAYS + NOON + 3600.5, 0.5, NOON + 3600.5},
                   {EPOCH_DAYS + NOON + 3601, 1, NOON + 3601},
                   {EPOCH_DAYS + NOON - 100, 2, NOON - 100}}},
        // Small differences between the two clocks are not jumps.
        ClockCase{"SmallDriftIgnored",
                  {{EPOCH_DAYS + NOON, 0, NOON}, {EPOCH_DAYS + NOON + 10.4, 10, NOON + 10}}},
        // Stopped, then running again from a later time: the clock follows the new time.
        ClockCase{"StoppedThenResumed",
                  {{EPOCH_DAYS + NOON, 0, NOON},
                   {EPOCH_DAYS + NOON, 2, NOON + 2},
                   {EPOCH_DAYS + NOON + 30, 3, NOON + 30}}}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

}  // namespace
