// SPDX-License-Identifier: GPL-2.0-only
// The coordinates of a block near a pixel edge, found from their places within a pixel,
// against every coordinate's own distance from its pixel centre.
#include "margin_phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The distance of q + offset from the whole number nearest to it: exactly, but for an offset a
// hair below 0 (within 2^-64): the fractional parts of the two doubles, in long double, and their
// sum fit the 64 bits of its mantissa.
long double exactDistance(double q, double offset) {
  const long double o = offset;
  const long double x = static_cast<long double>(q - std::floor(q)) + (o - std::floor(o));
  return std::fabs(x - std::nearbyintl(x));
}

struct Case {
  const char* name;
  std::vector<double> offsets;
  double q, decides;
};

// Checks the coordinates given as near a pixel edge and the distance returned against every
// coordinate: those at `decides` or more are given, the others lie within the distance; and
// neither is wider than the rounding allows.
void checkNearEdge(const Case& c) {
  SCOPED_TRACE(c.name);
  static MarginPhases m;
  clearPhases(m);
  for (std::size_t i = 0; i < c.offsets.size(); ++i) addPhase(m, c.offsets[i], static_cast<int>(i));
  bucketPhases(m);
  ASSERT_EQ(m.start[0], 0);
  ASSERT_EQ(m.start[MarginPhases::BUCKETS], m.count);
  for (int b = 0; b < MarginPhases::BUCKETS; ++b)
    for (int i = m.start[b]; i < m.start[b + 1]; ++i) {
      ASSERT_GE(m.place[i].phase, 0.0);
      ASSERT_LT(m.place[i].phase, 1.0);
      ASSERT_EQ(phaseBucket(m.place[i].phase), b);
    }
  std::vector<int> given(c.offsets.size(), 0);
  const double far = nearPixelEdge(m, c.q, c.decides, [&](int node) { ++given[node]; });
  const long double slop = 1e-9L;
  long double farthestOutside = 0;
  bool anyOutside = false;
  for (std::size_t i = 0; i < c.offsets.size(); ++i) {
    const long double d = exactDistance(c.q, c.offsets[i]);
    ASSERT_LE(given[i], 1) << "offset " << c.offsets[i] << " given more than once";
    if (given[i] == 1) {
      EXPECT_GE(d, c.decides - slop) << "offset " << c.offsets[i] << " is far from the edge";
    } else {
      EXPECT_LT(d, c.decides) << "offset " << c.offsets[i] << " lies near the edge, not given";
      EXPECT_LE(d, static_cast<long double>(far)) << "offset " << c.offsets[i];
      farthestOutside = std::max(farthestOutside, d);
      anyOutside = true;
    }
  }
  if (anyOutside)
    EXPECT_LE(static_cast<long double>(far), farthestOutside + slop);
  else
    EXPECT_EQ(far, 0.0);
}

TEST(MarginPhases, TheCoordinatesNearAPixelEdgeAreGivenAndTheOthersLieWithinTheDistance) {
  const Case cases[] = {
      {"no coordinates", {}, 3.2, 0.4},
      {"one, near the centre", {2.1}, 0.05, 0.4},
      {"one, near the edge", {2.1}, 0.38, 0.4},
      {"the arc wraps past a whole number", {0.05, 0.45, 0.5, 0.55, 0.95}, 0.52, 0.3},
      {"the arc within one bucket", {0.4995, 0.5, 0.5004, 0.4, 0.6, 0.9}, 0, 0.4995},
      {"the others in far buckets", {0.01, 0.99, 0.5, 0.5001}, 0, 0.45},
      {"the arc nearly the whole circle", {0.001, 0.999, 0.0001, 0.2, 0.5, 0.7}, 0, 0.0015},
      {"every coordinate near the edge", {0.5, 1.5, -0.5, 7.5}, 0, 0.3},
      {"on a lattice, at the bound itself", {0.125, 0.25, 0.375, 0.5, 0.625, -3.875}, 0.25, 0.375},
      {"the same place many times", {0.3, 1.3, 2.3, -4.7, 0.3}, 10.0, 0.2},
      {"negative root estimate", {0.2, -0.7, 5.45, -12.05}, -1234.4, 0.45},
      {"large root estimate", {0.2, -0.7, 5.45, -12.05}, 4.0e6 + 0.3, 0.45},
      {"offsets a hair below a whole number", {-1e-20, -1e-17, 3 - 0x1p-51, 0.5}, 7.02, 0.45},
      {"the same, with the arc wrapping", {-1e-20, -1e-17, 3 - 0x1p-51, 0.5}, 7.51, 0.45},
  };
  for (const Case& c : cases) checkNearEdge(c);
}

TEST(MarginPhases, RandomBlocksAgreeWithEveryCoordinate) {
  std::mt19937_64 random(20270101);
  // Bounds far from the edge (a wide arc of places) and, as in pictures, near it (a narrow one).
  std::uniform_real_distribution<double> spread(-3000, 3000), root(-2.0e5, 2.0e5),
      wide(0.02, 0.499), narrow(0.49, 0.49999), hair(-1e-9, 1e-9);
  for (int round = 0; round < 2000; ++round) {
    Case c{"random", {}, root(random), round % 2 == 0 ? wide(random) : narrow(random)};
    const int count = round % 4 == 0 ? MarginPhases::CAPACITY : 1 + round % 97;
    const bool lattice = round % 3 == 0;  // figures on a lattice of eighths: many exact ties
    const bool nearLattice = round % 3 == 1 && round % 5 == 0;  // crowded buckets, no ties
    for (int i = 0; i < count; ++i) {
      double offset = spread(random);
      if (lattice || nearLattice) offset = std::round(offset * 8) / 8;
      if (nearLattice) offset += hair(random);
      c.offsets.push_back(offset);
    }
    if (lattice) c.q = std::round(c.q * 8) / 8, c.decides = 0.125 * (1 + round % 3);
    // A bound at the very distance of one coordinate (or a hair below): it must be given
    // whichever way the arithmetic rounds.
    const long double d = exactDistance(c.q, c.offsets[0]);
    if (!lattice && round % 2 == 1 && d > 0.02L && d < 0.499L) {
      c.decides = static_cast<double>(d);
      if (c.decides > d) c.decides = std::nextafter(c.decides, 0.0);
    }
    checkNearEdge(c);
    if (HasFailure()) break;
  }
}

}  // namespace
