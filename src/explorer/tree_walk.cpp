// SPDX-License-Identifier: GPL-2.0-only
// tree_walk.cpp - the level table and the depth-first walk over the three-branch tree.
//
// The walk keeps one branch cursor per level and the current path in NodeTable: no recursion,
// no allocation. Per node it evaluates one cosine and one sine in long double and stores every
// result as a float. The fast renderer draws the same picture much faster where it applies;
// this walk is what runs where it does not (a screen that draws no pixels itself, more distinct
// headings than its cache holds).
#include <cmath>

#include "explorer.h"
#include "fast_renderer.h"

void rebuildLevelTable() {
  LevelTable& t = state.levelTable;
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    t.size[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) * state.settings.CONTR);
    t.step[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) + t.size[l]);
  }
}

namespace {

// Places the node at currentLevel on its branch below the path entry of its parent.
void placeNode() {
  Explorer& g = state;
  NodeTable& nodes = g.nodeTable;
  CurrentNode& node = g.currentNode;
  const int l = index(g.currentLevel);
  const int b = index(g.branchCursor[l]);
  const int p = index(g.branchCursor[l - 1]);
  const float heading =
      static_cast<float>(static_cast<long double>(nodes.heading[l - 1][p]) + g.branchTable.turn[b]);
  nodes.heading[l][b] = heading;
  node.parentX = nodes.x[l - 1][p];
  node.parentY = nodes.y[l - 1][p];
  const long double angle = static_cast<long double>(g.PI) * 0.5L + heading;
  const long double step = g.levelTable.step[l];
  node.x = static_cast<float>(std::cos(angle) * step + node.parentX);
  node.y = static_cast<float>(std::sin(angle) * step + node.parentY);
  nodes.x[l][b] = node.x;
  nodes.y[l][b] = node.y;
  node.size = static_cast<float>(static_cast<long double>(g.levelTable.size[l]) * g.settings.SCALE);
  node.colourIndex = g.branchCursor[1];
}

}  // namespace

void placeRoot() {
  CurrentNode& node = state.currentNode;
  node.x = 0;
  node.y = 0;
  node.parentX = node.x;
  node.parentY = node.y;
  node.size =
      static_cast<float>(static_cast<long double>(state.levelTable.size[0]) * state.settings.SCALE);
  node.colourIndex = 0;
}

void walkTree() {
  if (drawTreeFast()) return;
  Explorer& g = state;
  placeRoot();
  drawFigure();
  for (;;) {
    // Descend while above NIV.
    if (g.currentLevel < g.settings.NIV) g.currentLevel = g.currentLevel + 1;
    // Next branch; past the last one, climb and continue the parent's level.
    for (;;) {
      float& cursor = g.branchCursor[index(g.currentLevel)];
      cursor = cursor + 1;
      if (cursor <= BRANCH_COUNT) break;
      cursor = 0;
      g.currentLevel = g.currentLevel - 1;
      if (g.currentLevel == 0) return;
    }
    placeNode();
    drawFigure();
  }
}
