// SPDX-License-Identifier: GPL-2.0-only
// margin_phases.h - how near a pixel edge the figures of a block lie, for any root estimate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Along one axis, the offsets (in pixels) from a block root's estimate at which the block's
// figures put a coordinate that decides a pixel, kept by their place within a pixel (their
// fractional part) in buckets of places. A root estimate q moves every place by the same amount
// around the circle of places, so the coordinates that land near a pixel edge (halfway between
// two pixel centres) are those of one arc of the circle, and the nearest to the edge among the
// others lie just before and just after that arc.
struct MarginPhases {
  static constexpr int CAPACITY = 3 * 363;  // three coordinates per node of a block at most
  static constexpr int BUCKETS = 256;
  struct Place {
    double phase;  // the offset's fractional part, in [0, 1)
    std::int16_t node;
  };
  int count = 0;
  double largest = 0;  // the largest offset's magnitude
  double error = 0;    // how far a distance found here may lie from the exact one, at most
  // Bucket b, the places from b / BUCKETS up to (b + 1) / BUCKETS, holds place[start[b]] up to
  // place[start[b + 1]], in no order.
  std::uint16_t start[BUCKETS + 1];
  Place place[CAPACITY];
};

// Starts a table, adds the offsets one by one (in `place`, as they come), and puts them in their
// buckets.
void clearPhases(MarginPhases& m);
void addPhase(MarginPhases& m, double offset, int node);
void bucketPhases(MarginPhases& m);

inline int phaseBucket(double phase) {
  return static_cast<int>(phase * MarginPhases::BUCKETS);  // exact: BUCKETS is a power of two
}

// The distance from its pixel centre of the coordinate at place p, for a root estimate whose
// fractional part is f.
inline double centreDistance(const MarginPhases::Place& p, double f) {
  double g = f + p.phase;
  if (g >= 1) g -= 1;
  return std::min(g, 1 - g);
}

// For the root estimate q: gives near(node) the node of every coordinate q + offset that lies at
// `decides` or more from its pixel centre (and of some that lie up to twice the table's error
// closer), a node once per such coordinate; returns a distance at least that of every other
// coordinate from its pixel centre (0 where there is none). Needs decides in (2 error, 0.5).
template <class Near>
double nearPixelEdge(const MarginPhases& m, double q, double decides, Near&& near) {
  constexpr int B = MarginPhases::BUCKETS;
  if (m.count == 0) return 0;
  const double f = q - std::floor(q);
  // Coordinates at a fractional part from lo to hi lie at lo or more from their pixel centre:
  // the places from lo - f to hi - f, around the circle. Widened by twice the error, every
  // coordinate whose exact distance is `decides` or more is among them.
  const double tolerance = 2 * m.error;
  double from = (decides - tolerance) - f, to = (1 - decides + tolerance) - f;
  if (from < 0) {
    from += 1, to += 1;
    if (from >= 1) from = 0, to -= 1;  // from a hair below 0: as near as the tolerance allows
  }
  const bool wraps = to >= 1;
  const double end = wraps ? to - 1 : to;
  const auto inArc = [&](double phase) {
    return wraps ? phase >= from || phase <= end : phase >= from && phase <= end;
  };
  const int first = phaseBucket(from), last = phaseBucket(end);
  // Every place of the buckets wholly within the arc lies in it.
  const int inside = first == last ? (to - from > 0.5 ? B - 1 : 0) : (last - first + B) % B - 1;
  for (int n = 1, b = (first + 1) % B; n <= inside; ++n, b = (b + 1) % B)
    for (int i = m.start[b]; i < m.start[b + 1]; ++i) near(m.place[i].node);
  // The places of the end buckets, each in the arc or not; of the others, the one just before the
  // arc and the one just after it, where the distances are largest (around the circle from the
  // arc's end to its start they fall to 0 where the fractional part passes a whole number and
  // grow again). Where an end bucket holds neither, the next bucket that holds a place does.
  double far = -1;
  bool before = false, after = false;
  const auto endBucket = [&](int b) {
    for (int i = m.start[b]; i < m.start[b + 1]; ++i) {
      const MarginPhases::Place& p = m.place[i];
      if (inArc(p.phase)) {
        near(p.node);
        continue;
      }
      far = std::max(far, centreDistance(p, f));
      before = before || (b == first && p.phase < from);
      after = after || (b == last && p.phase > end);
    }
  };
  endBucket(first);
  if (last != first) endBucket(last);
  const auto nextHolding = [&](int b, int step, int stop) {
    for (b = (b + step + B) % B; b != stop; b = (b + step + B) % B) {
      if (m.start[b] == m.start[b + 1]) continue;
      for (int i = m.start[b]; i < m.start[b + 1]; ++i)
        far = std::max(far, centreDistance(m.place[i], f));
      return;
    }
  };
  if (inside < B - 2) {
    if (!before) nextHolding(first, -1, last);
    if (!after) nextHolding(last, 1, first);
  }
  return far < 0 ? 0 : far + m.error;
}
