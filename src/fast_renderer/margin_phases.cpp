// SPDX-License-Identifier: GPL-2.0-only
// margin_phases.cpp - the places of a block's coordinates within a pixel, by buckets.
#include "margin_phases.h"

void clearPhases(MarginPhases& m) {
  m.count = 0;
  m.largest = 0;
  m.error = 0;
}

void addPhase(MarginPhases& m, double offset, int node) {
  // offset - floor(offset) is exact below 2^52 but for an offset a hair below a whole number,
  // where it rounds to 1: that one lies a hair from 0, as near as the rounding of the offset.
  m.largest = std::max(m.largest, std::fabs(offset));
  double phase = offset - std::floor(offset);
  if (phase >= 1) phase = 0;
  m.place[m.count++] = {phase, static_cast<std::int16_t>(node)};
}

void bucketPhases(MarginPhases& m) {
  constexpr int B = MarginPhases::BUCKETS;
  int fill[B + 1] = {};
  for (int i = 0; i < m.count; ++i) ++fill[phaseBucket(m.place[i].phase) + 1];
  for (int b = 0; b < B; ++b) fill[b + 1] += fill[b];
  for (int b = 0; b <= B; ++b) m.start[b] = static_cast<std::uint16_t>(fill[b]);
  MarginPhases::Place placed[MarginPhases::CAPACITY];
  for (int i = 0; i < m.count; ++i) placed[fill[phaseBucket(m.place[i].phase)]++] = m.place[i];
  std::copy(placed, placed + m.count, m.place);
  // The offset itself was rounded once (half a unit in its last place), its place may be 2^-53
  // off (above), the shift by a root estimate's fractional part is rounded once more (below 2,
  // at most 2^-53); the rest is exact. Twice that, and a little more for the bounds of the arc,
  // which are rounded too.
  m.error = m.largest * 0x1p-52 + 0x1p-50;
}
