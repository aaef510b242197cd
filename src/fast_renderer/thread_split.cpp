// SPDX-License-Identifier: GPL-2.0-only
// thread_split.cpp - the second drawing thread and the later part of a split picture.
#include "thread_split.h"

#include <thread>

#include "backwards_walk.h"
#include "render_walk.h"
#include "renderer_state.h"
#include "screen_pixels.h"

namespace {

[[noreturn]] void workerLoop() {
  Worker& worker = renderer.worker;
  unsigned seen = 0;
  for (;;) {
    worker.posted.wait(seen);
    seen = worker.posted.load();
    worker.job();
    worker.done.store(seen);
    worker.done.notify_one();
  }
}

// The later part: the path down to the split node (already drawn by the first part's
// ancestors, so not drawn again), then the split node and everything after it.
template <FigureKind F>
void walkLaterPart() {
  LaterPart& w = renderer.laterPart;
  WalkView v{w.nodeTable, w.currentNode, w.branchCursor, w.currentLevel, 1};
  renderer.blockWork[1].drawn.forget(-1);
  const WalkConstants& k = renderer.constants;
  int cursor[MAX_LEVEL + 1] = {};
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  for (int l = 1; l <= SPLIT_LEVEL; ++l) {
    cursor[l] = SPLIT_BRANCH;
    v.branchCursor[l] = static_cast<float>(SPLIT_BRANCH);
    v.currentLevel = static_cast<float>(l);
    if (l < SPLIT_LEVEL) placeNode<F>(v, k, l, SPLIT_BRANCH, cursor[l - 1], pathId, false);
  }
  beginOverlay();
  placeNode<F>(v, k, SPLIT_LEVEL, SPLIT_BRANCH, SPLIT_BRANCH, pathId, true);
  runWalk<F>(v, k, SPLIT_LEVEL, cursor, pathId, false);
  endOverlay();
}

// The lower rows of a backwards picture: the probe, and the rest once told to go on.
template <FigureKind F>
void walkLowerRows() {
  Worker& worker = renderer.worker;
  const unsigned job = worker.posted.load();
  LaterPart& w = renderer.laterPart;
  WalkView v{w.nodeTable, w.currentNode, w.branchCursor, w.currentLevel, 1};
  const WalkConstants& k = renderer.constants;
  BlockWork& work = renderer.blockWork[1];
  work.drawn.forget(-1);
  beginUnderpaint(1, SPLIT_ROW, SCREEN_HEIGHT - 1);
  underpaintRows(work.firstRow, work.lastRow);
  BackwardsWalk& walk = renderer.lowerRows;
  probeBackwards<F>(v, k, walk);
  worker.lowerShare = decidedShare();
  worker.lowerFinished = walk.finished;
  worker.probed.store(job);
  worker.probed.notify_one();
  for (unsigned t = worker.told.load(); t != job; t = worker.told.load()) worker.told.wait(t);
  underpaintRows(work.firstRow, work.lastRow);  // as rebalanced meanwhile
  if (worker.goOn) walkOnBackwards<F>(v, k, walk);
  endOverlay();
}

void post(void (*job)()) {
  Worker& worker = renderer.worker;
  worker.job = job;
  worker.posted.store(worker.posted.load() + 1);
  worker.posted.notify_one();
}

void waitForWorker() {
  Worker& worker = renderer.worker;
  const unsigned job = worker.posted.load();
  for (unsigned d = worker.done.load(); d != job; d = worker.done.load()) worker.done.wait(d);
}

}  // namespace

void startWorker(Worker& worker) {
  if (worker.started) return;
  std::thread(workerLoop).detach();
  worker.started = true;
}

template <FigureKind F>
void startLaterPart() {
  renderer.laterPart.nodeTable = state.nodeTable;
  post(&walkLaterPart<F>);
}

template <FigureKind F>
void startLowerRows() {
  const Explorer& g = state;
  LaterPart& w = renderer.laterPart;
  w.nodeTable = g.nodeTable;
  w.currentNode = g.currentNode;
  for (int l = 0; l <= MAX_LEVEL; ++l) w.branchCursor[l] = g.branchCursor[l];
  w.currentLevel = g.currentLevel;
  post(&walkLowerRows<F>);
}

void lowerRowsProbed(double& share, bool& finished) {
  Worker& worker = renderer.worker;
  const unsigned job = worker.posted.load();
  for (unsigned p = worker.probed.load(); p != job; p = worker.probed.load()) worker.probed.wait(p);
  share = worker.lowerShare;
  finished = worker.lowerFinished;
}

void goOnWithLowerRows(bool goOn) {
  Worker& worker = renderer.worker;
  worker.goOn = goOn;
  worker.told.store(worker.posted.load());
  worker.told.notify_one();
}

void finishLowerRows() {
  waitForWorker();
}

void finishLaterPart() {
  Explorer& g = state;
  // The first part stopped at the split: its cursors go back to 0 as at the end of a walk.
  for (float& c : g.branchCursor) c = 0;
  g.currentLevel = 0;
  waitForWorker();
  mergeOverlay();
  // The later part placed the last nodes at every entry of the path table but (1, 1).
  const NodeTable& later = renderer.laterPart.nodeTable;
  for (int l = 1; l <= MAX_LEVEL; ++l)
    for (int b = l == 1 ? 2 : 1; b <= BRANCH_COUNT; ++b) {
      g.nodeTable.x[l][b] = later.x[l][b];
      g.nodeTable.y[l][b] = later.y[l][b];
      g.nodeTable.heading[l][b] = later.heading[l][b];
    }
  g.currentNode = renderer.laterPart.currentNode;
}

#define FAST_RENDERER_SPLIT(F)       \
  template void startLaterPart<F>(); \
  template void startLowerRows<F>();
FAST_RENDERER_SPLIT(FIGURE_CIRCLE)
FAST_RENDERER_SPLIT(FIGURE_TRIANGLE_UP)
FAST_RENDERER_SPLIT(FIGURE_SQUARE)
FAST_RENDERER_SPLIT(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_SPLIT(FIGURE_CROSS)
FAST_RENDERER_SPLIT(FIGURE_BRANCH)
FAST_RENDERER_SPLIT(FIGURE_POINT)
FAST_RENDERER_SPLIT(FIGURE_RHOMBUS)
