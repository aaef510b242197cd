// tree_walk.cpp - the level table and the depth-first walk over the three-branch tree.
//
// The walk keeps one branch cursor per level and the current path in NodeTable: no recursion,
// no allocation. Each node's cosine and sine come from the heading cache, which holds exactly
// the long double values cos(PI * 0.5 + heading) and sin(PI * 0.5 + heading) would give, so the
// stored coordinates are the same as computing them per node.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "explorer.h"

void rebuildLevelTable() {
  LevelTable& t = state.levelTable;
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    t.size[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) * state.settings.CONTR);
    t.step[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) + t.size[l]);
  }
}

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::uint32_t bitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The id of a heading value, added to the cache when new; -1 when the cache is full.
int internHeading(float heading) {
  HeadingCache& c = state.headingCache;
  std::uint32_t slot = (bitsOf(heading) * 2654435761u) & (HEADING_HASH_SIZE - 1);
  while (c.hash[slot] != 0) {
    int id = c.hash[slot] - 1;
    if (sameBits(c.heading[id], heading)) return id;
    slot = (slot + 1) & (HEADING_HASH_SIZE - 1);
  }
  if (c.count == HEADING_CAPACITY) return -1;
  int id = c.count++;
  c.hash[slot] = id + 1;
  c.heading[id] = heading;
  const long double angle = static_cast<long double>(state.PI) * 0.5L + heading;
  c.cosine[id] = std::cos(angle);
  c.sine[id] = std::sin(angle);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.next[id][b] = -1;
  return id;
}

// Empties the cache when the turns or PI differ from those it was built for.
void prepareHeadingCache() {
  HeadingCache& c = state.headingCache;
  const BranchTable& t = state.branchTable;
  bool same = sameBits(c.builtForPi, state.PI) && c.count > 0;
  for (int b = 0; b <= BRANCH_COUNT; ++b) same = same && sameBits(c.builtFor[b], t.turn[b]);
  if (same) return;
  c.count = 0;
  std::memset(c.hash, 0, sizeof c.hash);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.builtFor[b] = t.turn[b];
  c.builtForPi = state.PI;
  const int root = internHeading(state.nodeTable.heading[0][0]);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.nodeId[0][b] = root;
}

// The id of the child's heading on branch b of a parent with heading id `parent`.
inline int childHeading(int parent, int b, float heading) {
  if (parent < 0) return -1;
  int& next = state.headingCache.next[parent][b];
  if (next < 0) next = internHeading(heading);
  return next;
}

}  // namespace

void walkTree() {
  Explorer& g = state;
  NodeTable& nodes = g.nodeTable;
  CurrentNode& node = g.currentNode;
  HeadingCache& cache = g.headingCache;
  prepareHeadingCache();

  node.x = 0;
  node.y = 0;
  node.parentX = node.x;
  node.parentY = node.y;
  node.size = static_cast<float>(static_cast<long double>(g.levelTable.size[0]) * g.settings.SCALE);
  node.colourIndex = 0;
  drawFigure();

  for (;;) {
    if (g.currentLevel < g.settings.NIV) g.currentLevel = g.currentLevel + 1;
    // Next branch at this level; when all three are done, climb and continue the parent's.
    for (;;) {
      const int l = index(g.currentLevel);
      g.branchCursor[l] = g.branchCursor[l] + 1;
      if (g.branchCursor[l] <= BRANCH_COUNT) break;
      g.branchCursor[l] = 0;
      g.currentLevel = g.currentLevel - 1;
      if (g.currentLevel == 0) return;
    }
    const int l = index(g.currentLevel);
    const int b = index(g.branchCursor[l]);
    const int p = index(g.branchCursor[l - 1]);
    const float heading =
        static_cast<float>(static_cast<long double>(nodes.heading[l - 1][p]) + g.branchTable.turn[b]);
    nodes.heading[l][b] = heading;
    node.parentX = nodes.x[l - 1][p];
    node.parentY = nodes.y[l - 1][p];
    const int id = childHeading(cache.nodeId[l - 1][p], b, heading);
    cache.nodeId[l][b] = id;
    long double cosine, sine;
    if (id >= 0) {
      cosine = cache.cosine[id];
      sine = cache.sine[id];
    } else {
      const long double angle = static_cast<long double>(g.PI) * 0.5L + heading;
      cosine = std::cos(angle);
      sine = std::sin(angle);
    }
    const long double step = g.levelTable.step[l];
    node.x = static_cast<float>(cosine * step + node.parentX);
    node.y = static_cast<float>(sine * step + node.parentY);
    nodes.x[l][b] = node.x;
    nodes.y[l][b] = node.y;
    node.size = static_cast<float>(static_cast<long double>(g.levelTable.size[l]) * g.settings.SCALE);
    node.colourIndex = g.branchCursor[1];
    drawFigure();
  }
}
