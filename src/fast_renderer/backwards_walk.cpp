// backwards_walk.cpp - the backwards walk over the tree, its parts and its end state.
#include "backwards_walk.h"

#include <atomic>
#include <cmath>

#include "renderer_state.h"
#include "screen_pixels.h"

namespace {

// The node at level l of the current path, drawn as the forward walk draws it.
template <FigureKind F>
inline void drawPlaced(WalkView& v, const WalkConstants& k, int l, const int* cursor) {
  CurrentNode& node = v.node;
  node.x = l == 0 ? 0.0f : v.nodes.x[l][cursor[l]];
  node.y = l == 0 ? 0.0f : v.nodes.y[l][cursor[l]];
  node.parentX = l == 0 ? node.x : v.nodes.x[l - 1][cursor[l - 1]];
  node.parentY = l == 0 ? node.y : v.nodes.y[l - 1][cursor[l - 1]];
  node.size = k.size[l];
  node.colourIndex = l == 0 ? 0.0f : static_cast<float>(cursor[1]);
  drawFigureOf<F>(node, figureColour(node), k.triangle[l]);
}

// Whether no figure of the subtree of the node placed at level l can reach an undecided pixel:
// every one lies off the screen, or over decided pixels only. The reach covers the subtree's
// figures; its slack the float roundings of the chain (well under 1e-5 of the coordinate).
inline bool subtreeHidden(const WalkView& v, const WalkConstants& k, int l, const int* cursor) {
  const PixelMapping& m = k.blocks.mapping;
  const double x = v.nodes.x[l][cursor[l]], y = v.nodes.y[l][cursor[l]];
  const double qc = (x - m.column.low) * m.column.scale, qr = (-y - m.row.low) * m.row.scale;
  if (!(std::fabs(qc) < 0x1p40 && std::fabs(qr) < 0x1p40)) return false;
  const double rc = k.reachColumn[l] + 1e-5 * std::fabs(qc) + 2;
  const double rr = k.reachRow[l] + 1e-5 * std::fabs(qr) + 2;
  const Pixel c1 = static_cast<Pixel>(std::floor(qc - rc)),
              c2 = static_cast<Pixel>(std::ceil(qc + rc));
  const Pixel r1 = static_cast<Pixel>(std::floor(qr - rr)),
              r2 = static_cast<Pixel>(std::ceil(qr + rr));
  if (c2 < 0 || c1 >= SCREEN_WIDTH || r2 < 0 || r1 >= SCREEN_HEIGHT) return true;
  return pixelsDecided(c1, r1, c2, r2);
}

bool laterPartCovers(const WalkView& v) {
  return v.thread == 0 && renderer.laterPartCoversScreen.load(std::memory_order_relaxed);
}

// Walks the subtree of the node placed at level `top` backwards, the node itself last. False when
// it stopped early because no pixel is left to decide.
template <FigureKind F>
bool walkBackwards(WalkView& v, const WalkConstants& k, int top, int* cursor, int* pathId) {
  const int deepest = k.deepest;
  // Per level below `top`, the branches of the current parent whose subtrees are done (bits).
  unsigned done[MAX_LEVEL + 1];
  int level = top;
  const auto place = [&](int l, int b) {
    cursor[l] = b;
    v.branchCursor[l] = static_cast<float>(b);
    placeNode<F>(v, k, l, b, cursor[l - 1], pathId, false);
  };
  for (;;) {
    // The node at `level` is placed: its subtree first, then the node.
    bool hidden = false;
    if (level > top) {
      for (int later = cursor[level] + 1; later <= BRANCH_COUNT; ++later)
        hidden = hidden ||
                 ((done[level] >> later & 1) &&
                  sameBits(v.nodes.heading[level][later], v.nodes.heading[level][cursor[level]]));
      if (!hidden && level < deepest) hidden = subtreeHidden(v, k, level, cursor);
    }
    if (!hidden) {
      const bool leaf = level == deepest || (level > 0 && level == k.blocks.level &&
                                             drawBlockBackwards<F>(v, k, level, cursor, pathId));
      if (!leaf) {
        v.currentLevel = static_cast<float>(++level);
        done[level] = 0;
        place(level, BRANCH_COUNT);
        continue;
      }
      drawPlaced<F>(v, k, level, cursor);
    }
    if (screenDecided() || laterPartCovers(v)) return false;
    // The previous sibling, or the parent once its children are done.
    for (;;) {
      if (level == top) return true;
      done[level] |= 1u << cursor[level];
      if (cursor[level] > 1) {
        place(level, cursor[level] - 1);
        break;
      }
      cursor[level] = 0;
      v.branchCursor[level] = 0;
      v.currentLevel = static_cast<float>(--level);
      drawPlaced<F>(v, k, level, cursor);
    }
  }
}

}  // namespace

void setLaterPartCoversScreen(bool covers) {
  renderer.laterPartCoversScreen.store(covers, std::memory_order_relaxed);
}

template <FigureKind F>
void planReach(WalkConstants& k) {
  const PixelMapping& m = k.blocks.mapping;
  for (int l = 0; l <= k.deepest; ++l) {
    long double reach = 0;
    for (int d = l + 1; d <= k.deepest; ++d)
      reach += std::fabs(static_cast<long double>(state.levelTable.step[d]));
    // A branch also reaches the node's parent; every other figure lies within its size.
    if (F == FIGURE_BRANCH && l > 0)
      reach += std::fabs(static_cast<long double>(state.levelTable.step[l]));
    long double figure = 0;
    if (F != FIGURE_POINT && F != FIGURE_BRANCH)
      for (int d = l; d <= k.deepest; ++d)
        figure = std::max(figure, std::fabs(static_cast<long double>(k.size[d])));
    const long double units = (reach + figure) * (1 + 1e-6L);
    k.reachColumn[l] = static_cast<double>(units * std::fabs(m.column.scale)) + 1;
    k.reachRow[l] = static_cast<double>(units * std::fabs(m.row.scale)) + 1;
  }
}

template <FigureKind F>
bool walkPartBackwards(WalkView& v, const WalkConstants& k, int part) {
  int cursor[MAX_LEVEL + 1] = {};
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  const auto place = [&](int l, int b) {
    cursor[l] = b;
    v.branchCursor[l] = static_cast<float>(b);
    v.currentLevel = static_cast<float>(l);
    placeNode<F>(v, k, l, b, cursor[l - 1], pathId, false);
  };
  bool finished = true;
  if (part < 0) {
    finished = walkBackwards<F>(v, k, 0, cursor, pathId);
  } else if (part == 1) {
    // From the end: the later siblings of the split path, level by level, then the split node.
    for (int l = 1; finished && l <= SPLIT_LEVEL; ++l) {
      for (int b = BRANCH_COUNT; finished && b > SPLIT_BRANCH; --b) {
        place(l, b);
        finished = walkBackwards<F>(v, k, l, cursor, pathId);
      }
      place(l, SPLIT_BRANCH);
    }
    finished = finished && walkBackwards<F>(v, k, SPLIT_LEVEL, cursor, pathId);
  } else {
    // Before the split node: the earlier siblings of its ancestors from the deepest up, each
    // ancestor after them.
    for (int l = 1; l < SPLIT_LEVEL; ++l) place(l, SPLIT_BRANCH);
    for (int l = SPLIT_LEVEL; finished && l >= 1; --l) {
      for (int b = SPLIT_BRANCH - 1; finished && b >= 1; --b) {
        place(l, b);
        finished = walkBackwards<F>(v, k, l, cursor, pathId);
      }
      if (!finished) break;
      cursor[l] = SPLIT_BRANCH;
      drawPlaced<F>(v, k, l - 1, cursor);
      finished = !screenDecided() && !laterPartCovers(v);
    }
  }
  for (int l = 0; l <= MAX_LEVEL; ++l) v.branchCursor[l] = 0;
  v.currentLevel = 0;
  return finished;
}

template <FigureKind F>
bool coveringPicture(WalkView& v, const WalkConstants& k) {
  constexpr int PROBE_LEVEL = 4;
  if (k.deepest < PROBE_FROM_NIV) return true;
  int cursor[MAX_LEVEL + 1] = {};
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  for (int l = 1; l <= PROBE_LEVEL; ++l) {
    cursor[l] = BRANCH_COUNT;
    v.branchCursor[l] = BRANCH_COUNT;
    placeNode<F>(v, k, l, BRANCH_COUNT, cursor[l - 1], pathId, false);
  }
  walkBackwards<F>(v, k, PROBE_LEVEL, cursor, pathId);
  for (int l = 0; l <= MAX_LEVEL; ++l) v.branchCursor[l] = 0;
  v.currentLevel = 0;
  return decidedShare() >= COVERING_SHARE;
}

template <FigureKind F>
void leaveAsWalkEnds(const WalkConstants& k) {
  Explorer& g = state;
  WalkView v{g.nodeTable, g.currentNode, g.branchCursor, g.currentLevel, 0};
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  g.branchCursor[1] = BRANCH_COUNT;
  for (int l = 1; l <= k.deepest; ++l)
    for (int b = 1; b <= BRANCH_COUNT; ++b)
      placeNode<F>(v, k, l, b, l == 1 ? 0 : BRANCH_COUNT, pathId, false);
  for (float& c : g.branchCursor) c = 0;
  g.currentLevel = 0;
}

#define FAST_RENDERER_BACKWARDS(F)                                          \
  template void planReach<F>(WalkConstants&);                               \
  template bool walkPartBackwards<F>(WalkView&, const WalkConstants&, int); \
  template void leaveAsWalkEnds<F>(const WalkConstants&);                   \
  template bool coveringPicture<F>(WalkView&, const WalkConstants&);
FAST_RENDERER_BACKWARDS(FIGURE_CIRCLE)
FAST_RENDERER_BACKWARDS(FIGURE_TRIANGLE_UP)
FAST_RENDERER_BACKWARDS(FIGURE_SQUARE)
FAST_RENDERER_BACKWARDS(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_BACKWARDS(FIGURE_CROSS)
FAST_RENDERER_BACKWARDS(FIGURE_BRANCH)
FAST_RENDERER_BACKWARDS(FIGURE_POINT)
FAST_RENDERER_BACKWARDS(FIGURE_RHOMBUS)
