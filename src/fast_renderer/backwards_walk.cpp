// SPDX-License-Identifier: GPL-2.0-only
// backwards_walk.cpp - the backwards walk over the tree, its parts and its end state.
#include "backwards_walk.h"

#include <algorithm>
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
// every one lies off the screen (or beyond the rows of the thread's overlay), or over decided
// pixels only.
inline bool subtreeHidden(const WalkView& v, const WalkConstants& k, int l, const int* cursor) {
  Pixel c1, r1, c2, r2;
  if (!subtreePixels(v, k, l, cursor, c1, r1, c2, r2)) return false;
  const BlockWork& work = renderer.blockWork[v.thread];
  if (outsideRows(c1, c2, r1, r2, work.firstRow, work.lastRow)) return true;
  return pixelsDecided(c1, r1, c2, r2);
}

// Walks the subtree of the node placed at level `top` backwards, the node itself last; with
// `resume`, goes on after the node at level `at` of the path in `cursor`, its subtree and itself
// drawn. Pauses once a node at a level from top + 1 to pauseLevel is done (`at` and `cursor`
// then tell which: resumed from there, it goes on as if it had not paused); stops once `stop` is
// set, looked at as nodes down to STOP_LOOKED_AT are done; stops early once no pixel is left to
// decide.
template <FigureKind F>
BackwardsEnd walkBackwards(WalkView& v, const WalkConstants& k, int top, int& at, int* cursor,
                           int* pathId, bool resume, int pauseLevel,
                           const std::atomic<bool>* stop) {
  const int deepest = k.deepest;
  int level = at;
  const auto ended = [&](BackwardsEnd end) {
    at = level;
    return end;
  };
  const auto place = [&](int l, int b) {
    cursor[l] = b;
    v.branchCursor[l] = static_cast<float>(b);
    placeNode<F>(v, k, l, b, cursor[l - 1], pathId, false);
  };
  // Per level below `top`, the branches of the current parent whose subtrees are done (bits).
  unsigned done[MAX_LEVEL + 1] = {};
  // Where it paused it goes on at once; the levels where it pauses or looks at `stop`.
  bool resumed = resume;
  const int looked = std::max(pauseLevel, stop ? STOP_LOOKED_AT : -1);
  for (;;) {
    if (!resume) {
      // The node at `level` is placed: its subtree first, then the node. Its later siblings'
      // subtrees are done: one with its heading holds the same figures, drawn before.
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
    }
    resume = false;
    if (screenDecided()) return ended(BackwardsEnd::DECIDED);
    if (renderer.blockStop > 0 &&
        renderer.blockWork[v.thread].drawn.blocksDrawn >= renderer.blockStop)
      return ended(BackwardsEnd::DECIDED);
    // The previous sibling, or the parent once its children are done.
    for (;;) {
      if (level == top) return ended(BackwardsEnd::DONE);
      if (level <= looked && !resumed) [[unlikely]] {
        if (stop && level <= STOP_LOOKED_AT && stop->load(std::memory_order_relaxed))
          return ended(BackwardsEnd::STOPPED);
        if (level <= pauseLevel) return ended(BackwardsEnd::PAUSED);
      }
      resumed = false;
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

bool subtreePixels(const WalkView& v, const WalkConstants& k, int l, const int* cursor, Pixel& c1,
                   Pixel& r1, Pixel& c2, Pixel& r2) {
  const PixelMapping& m = k.blocks.mapping;
  const double x = v.nodes.x[l][cursor[l]], y = v.nodes.y[l][cursor[l]];
  const double qc = (x - m.column.low) * m.column.scale, qr = (-y - m.row.low) * m.row.scale;
  if (!(std::fabs(qc) < 0x1p40 && std::fabs(qr) < 0x1p40)) return false;
  const double rc = k.reachColumn[l] + 1e-5 * std::fabs(qc) + 2;
  const double rr = k.reachRow[l] + 1e-5 * std::fabs(qr) + 2;
  if (!(rc < 0x1p40 && rr < 0x1p40)) return false;
  c1 = floorPixel(qc - rc), c2 = ceilPixel(qc + rc);
  r1 = floorPixel(qr - rr), r2 = ceilPixel(qr + rr);
  return true;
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
void probeBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk) {
  walk = {};
  walk.probed = k.deepest >= PROBE_FROM_NIV;
  if (!walk.probed) return;
  for (int l = 1; l <= PROBE_LEVEL; ++l) {
    walk.cursor[l] = BRANCH_COUNT;
    v.branchCursor[l] = BRANCH_COUNT;
    v.currentLevel = static_cast<float>(l);
    placeNode<F>(v, k, l, BRANCH_COUNT, walk.cursor[l - 1], walk.pathId, false);
  }
  walk.level = PROBE_LEVEL;
  walk.finished = walkBackwards<F>(v, k, PROBE_LEVEL, walk.level, walk.cursor, walk.pathId, false,
                                   -1, nullptr) != BackwardsEnd::DONE;
  walk.resume = true;
}

template <FigureKind F>
BackwardsEnd walkOnBackwardsTo(WalkView& v, const WalkConstants& k, BackwardsWalk& walk,
                               int pauseLevel, const std::atomic<bool>* stop) {
  if (walk.finished) return BackwardsEnd::DECIDED;
  const BackwardsEnd end = walkBackwards<F>(v, k, 0, walk.level, walk.cursor, walk.pathId,
                                            walk.resume, pauseLevel, stop);
  walk.resume = true;
  walk.finished = end != BackwardsEnd::PAUSED;
  return end;
}

template <FigureKind F>
void walkOnBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk) {
  walkOnBackwardsTo<F>(v, k, walk, -1, nullptr);
  for (int l = 0; l <= MAX_LEVEL; ++l) v.branchCursor[l] = 0;
  v.currentLevel = 0;
}

template <FigureKind F>
void beginEarlierPart(WalkView& v, const WalkConstants& k, BackwardsWalk& walk, int level,
                      const int* cursor) {
  walk = {};
  walk.probed = true;
  walk.pathId[0] = 0;
  for (int l = 1; l <= level; ++l) {
    v.currentLevel = static_cast<float>(l);
    for (int b = BRANCH_COUNT; b >= cursor[l]; --b) {
      walk.cursor[l] = b;
      v.branchCursor[l] = static_cast<float>(b);
      placeNode<F>(v, k, l, b, walk.cursor[l - 1], walk.pathId, false);
    }
  }
  for (int l = level + 1; l <= MAX_LEVEL; ++l) v.branchCursor[l] = 0;
  walk.level = level;
  walk.resume = true;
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

#define FAST_RENDERER_BACKWARDS(F)                                                                 \
  template void planReach<F>(WalkConstants&);                                                      \
  template void walkOnBackwards<F>(WalkView&, const WalkConstants&, BackwardsWalk&);               \
  template void leaveAsWalkEnds<F>(const WalkConstants&);                                          \
  template void probeBackwards<F>(WalkView&, const WalkConstants&, BackwardsWalk&);                \
  template BackwardsEnd walkOnBackwardsTo<F>(WalkView&, const WalkConstants&, BackwardsWalk&, int, \
                                             const std::atomic<bool>*);                            \
  template void beginEarlierPart<F>(WalkView&, const WalkConstants&, BackwardsWalk&, int,          \
                                    const int*);
FAST_RENDERER_BACKWARDS(FIGURE_CIRCLE)
FAST_RENDERER_BACKWARDS(FIGURE_TRIANGLE_UP)
FAST_RENDERER_BACKWARDS(FIGURE_SQUARE)
FAST_RENDERER_BACKWARDS(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_BACKWARDS(FIGURE_CROSS)
FAST_RENDERER_BACKWARDS(FIGURE_BRANCH)
FAST_RENDERER_BACKWARDS(FIGURE_POINT)
FAST_RENDERER_BACKWARDS(FIGURE_RHOMBUS)
