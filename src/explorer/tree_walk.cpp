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
#include "figures.h"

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

// A child's coordinate: parent + cos * step, evaluated in long double and stored as a float.
// The product P = cos * step (long double) is held as high + low doubles, so P + parent is
// first evaluated in double. That double lies within `slack` of the exact sum, and so does the
// long double sum; when both ends of that interval round to the same float, it is the float the
// long double evaluation gives. Otherwise (rare: a sum within about 2^-48 of a point halfway
// between two floats, or very close to 0) the sum is evaluated in long double.
inline float childCoordinate(double high, double low, double slack, float parent) {
  const double sum = (high + parent) + low;
  const double reach = std::fabs(sum) * 0x1p-48 + slack;
  const float below = static_cast<float>(sum - reach), above = static_cast<float>(sum + reach);
  if (bitsOf(below) == bitsOf(above)) [[likely]]
    return static_cast<float>(sum);
  const long double product = static_cast<long double>(high) + low;
  return static_cast<float>(product + parent);
}

void fillOffsets(int id) {
  HeadingCache& c = state.headingCache;
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    const long double step = state.levelTable.step[l];
    const long double px = c.cosine[id] * step, py = c.sine[id] * step;
    NodeOffset& o = c.offset[id][l];
    o.xHigh = static_cast<double>(px);
    o.xLow = static_cast<double>(px - o.xHigh);
    o.xSlack = std::fabs(o.xLow) * 0x1p-48;
    o.yHigh = static_cast<double>(py);
    o.yLow = static_cast<double>(py - o.yHigh);
    o.ySlack = std::fabs(o.yLow) * 0x1p-48;
  }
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
  fillOffsets(id);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.next[id][b] = -1;
  return id;
}

// Empties the cache when the turns, the steps or PI differ from those it was built for. The
// root's heading gets id 0.
void prepareHeadingCache() {
  HeadingCache& c = state.headingCache;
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
  internHeading(state.nodeTable.heading[0][0]);
}

// drawFigure for the node, with FIG already decided: the same calls.
template <int F>
inline void drawNode(const CurrentNode& node) {
  if constexpr (F >= 0) drawFigureOf<static_cast<FigureKind>(F)>(node, figureColour(node));
}

// Places the node at level l on branch b below its parent (the path entry at l - 1) and draws
// it: the heading, the position, the size and the colour index, as the walk defines them.
template <int F>
inline void placeNode(int l, int b, int p, int* pathId, const float* size) {
  Explorer& g = state;
  NodeTable& nodes = g.nodeTable;
  CurrentNode& node = g.currentNode;
  HeadingCache& cache = g.headingCache;
  const float parentX = nodes.x[l - 1][p], parentY = nodes.y[l - 1][p];
  node.parentX = parentX;
  node.parentY = parentY;
  const int parentId = pathId[l - 1];
  int id = parentId < 0 ? -1 : cache.next[parentId][b];
  if (id < 0 && parentId >= 0) {
    const float heading = static_cast<float>(static_cast<long double>(cache.heading[parentId]) +
                                             g.branchTable.turn[b]);
    id = cache.next[parentId][b] = internHeading(heading);
  }
  pathId[l] = id;
  if (id >= 0) [[likely]] {
    nodes.heading[l][b] = cache.heading[id];
    const NodeOffset& o = cache.offset[id][l];
    node.x = childCoordinate(o.xHigh, o.xLow, o.xSlack, parentX);
    node.y = childCoordinate(o.yHigh, o.yLow, o.ySlack, parentY);
  } else {
    // The cache is full: this node and its subtree are computed in long double directly.
    const float heading = static_cast<float>(static_cast<long double>(nodes.heading[l - 1][p]) +
                                             g.branchTable.turn[b]);
    nodes.heading[l][b] = heading;
    const long double angle = static_cast<long double>(g.PI) * 0.5L + heading;
    const long double step = g.levelTable.step[l];
    node.x = static_cast<float>(std::cos(angle) * step + parentX);
    node.y = static_cast<float>(std::sin(angle) * step + parentY);
  }
  nodes.x[l][b] = node.x;
  nodes.y[l][b] = node.y;
  node.size = size[l];
  node.colourIndex = g.branchCursor[1];
  drawNode<F>(node);
}

// The walk for one base figure, decided once for the whole picture; F = -1 draws nothing.
template <int F>
[[gnu::flatten]] void walkNodes() {
  Explorer& g = state;
  CurrentNode& node = g.currentNode;
  prepareHeadingCache();

  node.x = 0;
  node.y = 0;
  node.parentX = node.x;
  node.parentY = node.y;
  node.size = static_cast<float>(static_cast<long double>(g.levelTable.size[0]) * g.settings.SCALE);
  node.colourIndex = 0;
  drawNode<F>(node);

  // The level, the cursors and the heading ids of the current path are whole numbers: the walk
  // keeps them in integers and writes every change through to the float fields of the record.
  const int deepest = index(g.settings.NIV);
  float size[MAX_LEVEL + 1];  // LevelTable.size[l] * SCALE, the same for every node of a level
  for (int l = 0; l <= MAX_LEVEL; ++l)
    size[l] = static_cast<float>(static_cast<long double>(g.levelTable.size[l]) * g.settings.SCALE);
  int level = index(g.currentLevel);
  int cursor[MAX_LEVEL + 1];
  for (int l = 0; l <= MAX_LEVEL; ++l) cursor[l] = index(g.branchCursor[l]);
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;

  for (;;) {
    if (level + 1 == deepest) {
      // The three children of this node are leaves: descend, place them in branch order, and
      // climb back as the cursor passes the last branch.
      g.currentLevel = static_cast<float>(deepest);
      const int p = cursor[level];
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        g.branchCursor[deepest] = static_cast<float>(b);
        placeNode<F>(deepest, b, p, pathId, size);
      }
      g.branchCursor[deepest] = 0;
      g.currentLevel = static_cast<float>(level);
      if (level == 0) return;
    } else if (level < deepest) {
      g.currentLevel = static_cast<float>(++level);
    }
    // Next branch at this level; when all three are done, climb and continue the parent's.
    for (;;) {
      const int next = ++cursor[level];
      g.branchCursor[level] = static_cast<float>(next);
      if (next <= BRANCH_COUNT) break;
      cursor[level] = 0;
      g.branchCursor[level] = 0;
      g.currentLevel = static_cast<float>(--level);
      if (level == 0) return;
    }
    placeNode<F>(level, cursor[level], cursor[level - 1], pathId, size);
  }
}

}  // namespace

void walkTree() {
  const float fig = state.settings.FIG;
  if (isFigure(fig, FIGURE_CIRCLE)) {
    walkNodes<FIGURE_CIRCLE>();
  } else if (isFigure(fig, FIGURE_SQUARE)) {
    walkNodes<FIGURE_SQUARE>();
  } else if (isFigure(fig, FIGURE_TRIANGLE_UP)) {
    prepareTriangle();
    walkNodes<FIGURE_TRIANGLE_UP>();
  } else if (isFigure(fig, FIGURE_TRIANGLE_DOWN)) {
    prepareTriangle();
    walkNodes<FIGURE_TRIANGLE_DOWN>();
  } else if (isFigure(fig, FIGURE_CROSS)) {
    walkNodes<FIGURE_CROSS>();
  } else if (isFigure(fig, FIGURE_POINT)) {
    walkNodes<FIGURE_POINT>();
  } else if (isFigure(fig, FIGURE_BRANCH)) {
    walkNodes<FIGURE_BRANCH>();
  } else if (isFigure(fig, FIGURE_RHOMBUS)) {
    walkNodes<FIGURE_RHOMBUS>();
  } else {
    walkNodes<-1>();
  }
}
