// SPDX-License-Identifier: GPL-2.0-only
// heading_cache.h - one long double cosine and sine per distinct heading, not per node.
//
// Replaces the walk's per-node cos(PI * 0.5 + heading) * step + parent: every distinct heading
// (by its bits) gets an id with, for every level, the long double products cos * step and
// sin * step, and childCoordinate adds a parent coordinate to them with the same float result
// as the long double evaluation. A transition per (id, branch) gives a child's id without
// hashing. Proven equal by
// tests/picture_identity_test.cpp, against the plain reference and the explorer's plain walk.
#pragma once

#include <bit>
#include <cstdint>

#include "explorer.h"

inline constexpr int HEADING_CAPACITY = 4096;
inline constexpr int HEADING_HASH_SIZE = 8192;  // a power of two, twice the capacity

// The long double product cos * step (or sin * step) of one heading at one level, split into a
// double and the exact double remainder, with the smallest binary exponent of a sum for which
// adding a parent coordinate in double is safe.
struct NodeOffset {
  double xHigh, xLow;
  double yHigh, yLow;
  std::int32_t xMinExponent, yMinExponent;
};

// Read by both drawing threads during a picture: on cache lines of its own.
struct alignas(64) HeadingCache {
  float heading[HEADING_CAPACITY];
  NodeOffset offset[HEADING_CAPACITY][MAX_LEVEL + 1];
  int next[HEADING_CAPACITY][BRANCH_COUNT + 1];  // -1 until first taken
  int hash[HEADING_HASH_SIZE];                   // id + 1, 0 for a free slot
  int count;
  int capacity;  // HEADING_CAPACITY, or less in tests
  // Breadth-first sets of ids per level while the transitions are resolved before a walk.
  int frontier[2][HEADING_CAPACITY];
  std::uint32_t seen[HEADING_CAPACITY];
  std::uint32_t prefillSerial;
  // What the cache was built with; a change of any of them empties it.
  float builtForTurn[BRANCH_COUNT + 1];
  float builtForStep[MAX_LEVEL + 1];
  float builtForPi;
};

// Empties the cache when the turns, the steps or PI differ from those it was built for; the
// root's heading gets id 0.
void prepareHeadingCache(HeadingCache& cache);

// Resolves every heading transition of the walk down to level `deepest`, so that the walk only
// reads the cache (two threads share it), and writes the distinct ids of level `listLevel` into
// `ids`, returning their count. -1 when the cache cannot hold every heading of the picture.
int prefillHeadings(HeadingCache& cache, int deepest, int listLevel, int* ids);

// A child's coordinate: parent + cos * step, evaluated in long double and stored as a float.
// The product P = cos * step (long double) is held as high + low doubles, so P + parent is
// first evaluated in double. That double lies within a few units of its last place of the exact
// sum, and the long double sum closer still. A double rounds to float by its low 29 mantissa
// bits; unless those lie within 64 units of the halfway pattern, every value that near rounds to
// the same float, which is therefore the float of the long double evaluation. Otherwise (rare),
// and for sums too small to bound the error that way (below the entry's minimum exponent, near
// the float denormals, or past the float range), the sum is evaluated in long double. The build
// contracts no a * b + c (-ffp-contract=off), so the double sum is the same on every target.
inline float childCoordinate(double high, double low, std::int32_t minExponent, float parent) {
  const double sum = (high + parent) + low;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(sum);
  const std::uint32_t dropped = static_cast<std::uint32_t>(bits) & 0x1FFFFFFFu;
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  constexpr std::int32_t FLOAT_TOP_EXPONENT = 1023 + 127;
  if (dropped - (0x10000000u - 64) >= 128u && exponent >= minExponent &&
      exponent <= FLOAT_TOP_EXPONENT) [[likely]]
    return static_cast<float>(sum);
  const long double product = static_cast<long double>(high) + low;
  return static_cast<float>(product + parent);
}
