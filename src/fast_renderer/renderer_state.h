// SPDX-License-Identifier: GPL-2.0-only
// renderer_state.h - the fast renderer's one record: its caches and its scratch.
//
// Nothing of it is allocated: it is one static record, sized for the deepest picture.
#pragma once

#include "backwards_walk.h"
#include "blocks.h"
#include "fast_renderer.h"
#include "heading_cache.h"
#include "render_walk.h"
#include "thread_split.h"

struct FastRenderer {
  HeadingCache headingCache;
  BlockPool blocks;
  BlockWork blockWork[2];  // per drawing thread
  // Read by the second thread too; lives until the picture is done.
  alignas(64) WalkConstants constants;
  LaterPart laterPart;      // the second thread's path, for either split
  BackwardsWalk lowerRows;  // where the second thread's rows of a backwards walk go on from
  Worker worker;
  int threads;          // 1, or 2 once the second thread runs
  bool narrowLoops;     // tests: the loops of one point at a time only, as on older processors
  NodeGrids nodeGrids;  // tests: when node grids are made (blocks.h)
  unsigned blockStop;   // tests: a backwards walk stops after this many blocks drawn
  int blockLists;       // tests: fewer lists of undecided nodes than DrawnBlocks::LISTS (0: all)
  bool oneDirection;    // tests: subtrees are looked up as if every heading had one direction
};

extern FastRenderer renderer;
