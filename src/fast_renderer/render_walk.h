// SPDX-License-Identifier: GPL-2.0-only
// render_walk.h - the fast renderer's walk: the plain walk's order over the heading cache.
//
// Replaces walkTree's per-node long double cosine and sine with the heading cache (one per
// distinct heading), and the deepest levels with blocks. Above the blocks, the subtree of a node
// whose every reachable pixel has its colour already (every figure below a level-1 node has
// that node's colour) is skipped whole, as drawing it would change no pixel. The walk keeps the
// level, the cursors
// and the heading ids of the current path in integers and writes every change through to the
// float fields of the path it draws for. Proven equal by tests/picture_identity_test.cpp, against
// the plain reference and the explorer's plain walk.
#pragma once

#include "blocks.h"
#include "figures.h"
#include "heading_cache.h"

// The walk's view of its path: the explorer's own fields for the main walk, a copy for the
// second thread's part of a split picture (the later part, or the lower rows).
struct WalkView {
  NodeTable& nodes;
  CurrentNode& node;
  float* branchCursor;
  float& currentLevel;
  int thread;  // 0 for the main thread, 1 for the second
  // Above the block level, per level: the subtrees tested in a row and found not to have their
  // colour everywhere, and the nodes still to pass untested while the tests keep failing.
  int subtreeMisses[MAX_LEVEL + 1] = {};
  int subtreeWait[MAX_LEVEL + 1] = {};
};

// Whether the node at `level` of the cursors' path is the last of its level at every level
// above, so that its subtree is the walk's last: the one that leaves the path table as the walk
// ends. Most nodes are told at their own level.
inline bool lastSubtree(int level, const int* cursor) {
  for (int l = level; l >= 1; --l)
    if (cursor[l] != BRANCH_COUNT) return false;
  return true;
}

// What stays the same for every node of one picture.
struct WalkConstants {
  int deepest;
  float size[MAX_LEVEL + 1];  // LevelTable.size[l] * SCALE
  TriangleSize triangle[MAX_LEVEL + 1];
  BlockPlan blocks;
  // Backwards (backwards_walk.h): every pixel of the figures of the subtree of a node at level l
  // lies within reachColumn[l] columns and reachRow[l] rows of the node's pixel estimate, beyond
  // a relative slack.
  double reachColumn[MAX_LEVEL + 1], reachRow[MAX_LEVEL + 1];
  bool backwards;  // the picture is walked backwards where it covers (walkedBackwards)
  // Split by rows, the rest of the backwards walk is shared in units (sharesUnits), not walked by
  // rows to its end.
  bool sharedUnits;
};

// Places the node at level l on branch b below its parent (the path entry at l - 1) and draws
// it when `draw`: the heading, the position, the size and the colour index, as the walk does.
template <FigureKind F>
void placeNode(WalkView& v, const WalkConstants& k, int l, int b, int p, int* pathId, bool draw);

// The walk from the node just drawn at `level` on until it climbs back to level 0, or, with
// stopAtSplit, until the next node to place is where the later part of a split picture starts.
template <FigureKind F>
void runWalk(WalkView& v, const WalkConstants& k, int level, int* cursor, int* pathId,
             bool stopAtSplit);
