// SPDX-License-Identifier: GPL-2.0-only
// heading_cache.cpp - the distinct headings of a picture, their cosines, sines and transitions.
#include "heading_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The smallest biased double exponent of a sum whose error stays within a few units of its last
// place: the sum must be at least 16 times the low part (else cancellation may have left little
// of it) and a normal float.
std::int32_t minimumExponent(double low) {
  const double floor = std::max(std::fabs(low) * 16, 0x1p-126);
  return static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(floor) >> 52) & 0x7FF) + 1;
}

// The products cos * step and sin * step of heading `id` for every level, from the heading's
// long double cosine and sine.
void fillOffsets(HeadingCache& c, int id, long double cosine, long double sine) {
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    const long double step = state.levelTable.step[l];
    const long double px = cosine * step, py = sine * step;
    NodeOffset& o = c.offset[id][l];
    o.xHigh = static_cast<double>(px);
    o.xLow = static_cast<double>(px - o.xHigh);
    o.xMinExponent = minimumExponent(o.xLow);
    o.yHigh = static_cast<double>(py);
    o.yLow = static_cast<double>(py - o.yHigh);
    o.yMinExponent = minimumExponent(o.yLow);
  }
}

// The id of a heading value, added to the cache when new; -1 when the cache is full.
int internHeading(HeadingCache& c, float heading) {
  std::uint32_t slot = (floatBits(heading) * 2654435761u) & (HEADING_HASH_SIZE - 1);
  while (c.hash[slot] != 0) {
    const int id = c.hash[slot] - 1;
    if (sameBits(c.heading[id], heading)) return id;
    slot = (slot + 1) & (HEADING_HASH_SIZE - 1);
  }
  if (c.count == c.capacity) return -1;
  const int id = c.count++;
  c.hash[slot] = id + 1;
  c.heading[id] = heading;
  // The angle and its cosine and sine exactly as the walk evaluates them per node.
  const long double angle = static_cast<long double>(state.PI) * 0.5L + heading;
  fillOffsets(c, id, std::cos(angle), std::sin(angle));
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.next[id][b] = -1;
  return id;
}

}  // namespace

void prepareHeadingCache(HeadingCache& c) {
  bool same = c.count > 0 && sameBits(c.builtForPi, state.PI);
  for (int b = 0; b <= BRANCH_COUNT; ++b)
    same = same && sameBits(c.builtForTurn[b], state.branchTable.turn[b]);
  for (int l = 0; l <= MAX_LEVEL; ++l)
    same = same && sameBits(c.builtForStep[l], state.levelTable.step[l]);
  if (same) return;
  c.count = 0;
  std::memset(c.hash, 0, sizeof c.hash);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.builtForTurn[b] = state.branchTable.turn[b];
  for (int l = 0; l <= MAX_LEVEL; ++l) c.builtForStep[l] = state.levelTable.step[l];
  c.builtForPi = state.PI;
  internHeading(c, state.nodeTable.heading[0][0]);
}

int prefillHeadings(HeadingCache& c, int deepest, int listLevel, int* ids) {
  ++c.prefillSerial;
  int count = 1, listed = 0;
  c.frontier[0][0] = 0;
  for (int l = 1; l <= deepest; ++l) {
    const int* from = c.frontier[(l - 1) & 1];
    int* to = c.frontier[l & 1];
    int next = 0;
    const std::uint32_t mark = c.prefillSerial * (MAX_LEVEL + 1) + l;
    for (int i = 0; i < count; ++i)
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        const int id = from[i];
        int& child = c.next[id][b];
        // A child's heading: its parent's plus the branch's turn, stored as a float.
        if (child < 0)
          child = internHeading(c, static_cast<float>(static_cast<long double>(c.heading[id]) +
                                                      state.branchTable.turn[b]));
        if (child < 0) return -1;
        if (c.seen[child] != mark) {
          c.seen[child] = mark;
          to[next++] = child;
        }
      }
    count = next;
    if (l == listLevel) {
      std::copy(to, to + count, ids);
      listed = count;
    }
  }
  return listed;
}
