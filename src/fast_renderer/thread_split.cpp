// SPDX-License-Identifier: GPL-2.0-only
// thread_split.cpp - the second drawing thread and the later part of a split picture.
#include "thread_split.h"

#include <algorithm>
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
  renderer.blockWork[1].drawn.startPicture();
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

// The units of the rest of a backwards walk paused at `at`: the nodes of SHARED_UNIT_LEVEL it
// has still to walk, in the order it meets them, each the end of one unit (the last unit goes
// on to the root). Paused at the end of the subtree on branches 3, 3, 3, it has 26 left.
void planUnits(const BackwardsWalk& at, Worker& worker) {
  int& count = worker.unitCount;
  count = 0;
  worker.unitLevel[0] = at.level;
  for (int l = 1; l <= at.level; ++l) worker.unitEnd[0][l] = at.cursor[l];
  // Every node of SHARED_UNIT_LEVEL below the node of `path` at level l, in the walk's order.
  int path[MAX_LEVEL + 1] = {};
  const auto below = [&](auto& self, int l) -> void {
    if (l == SHARED_UNIT_LEVEL) {
      ++count;
      worker.unitLevel[count] = l;
      for (int d = 1; d <= l; ++d) worker.unitEnd[count][d] = path[d];
      return;
    }
    for (int b = BRANCH_COUNT; b >= 1; --b) path[l + 1] = b, self(self, l + 1);
  };
  for (int l = at.level; l >= 1; --l) {
    for (int d = 1; d < l; ++d) path[d] = at.cursor[d];
    for (int b = at.cursor[l] - 1; b >= 1; --b) path[l] = b, below(below, l);
  }
}

// Where the walk by rows pauses, for both threads to share the rest: at the end of the subtree
// of the node on branches 3, 3, 3, or nowhere (by rows to the end).
int rowsPause(const WalkConstants& k) {
  return k.sharedUnits ? SHARE_LEVEL : -1;
}

// No unit after `unit` can change a pixel: the thread that found so tells the other to stop
// where it walks one.
void unitsEnd(int unit, int thread) {
  Worker& worker = renderer.worker;
  int last = worker.lastUnit.load();
  while (unit < last && !worker.lastUnit.compare_exchange_weak(last, unit)) {
  }
  if (worker.currentUnit[1 - thread].load() > unit) worker.stopUnit[1 - thread].store(true);
}

// One thread's share of the units of a shared backwards walk: units taken in turn, each walked
// from where the one before ends (the path placed there, where this thread did not walk it),
// after taking over what the other thread has decided in units before it. `paused` is this
// thread's walk where it paused at the start of the first unit (null where its rows were all
// decided before).
template <FigureKind F>
void walkSharedUnits(WalkView& v, const WalkConstants& k, BackwardsWalk* paused, int thread) {
  Worker& worker = renderer.worker;
  BackwardsWalk own{};
  BackwardsWalk& walk = paused ? *paused : own;
  int after = paused ? 0 : -1;  // the unit whose end the walk has just done
  for (;;) {
    const int unit = worker.nextUnit.fetch_add(1);
    worker.currentUnit[thread].store(unit);
    if (unit > worker.unitCount || unit > worker.lastUnit.load()) return;
    underpaintUnit(unit);
    adoptDecisions();
    if (screenDecided()) return unitsEnd(unit - 1, thread);
    if (after != unit - 1)
      beginEarlierPart<F>(v, k, walk, worker.unitLevel[unit - 1], worker.unitEnd[unit - 1]);
    const bool last = unit == worker.unitCount;
    const int* end = worker.unitEnd[unit];
    BackwardsEnd e;
    do
      e = walkOnBackwardsTo<F>(v, k, walk, last ? -1 : SHARED_UNIT_LEVEL, &worker.stopUnit[thread]);
    while (e == BackwardsEnd::PAUSED &&
           !(walk.level == SHARED_UNIT_LEVEL &&
             std::equal(end + 1, end + SHARED_UNIT_LEVEL + 1, walk.cursor + 1)));
    if (e == BackwardsEnd::DECIDED) return unitsEnd(unit, thread);
    if (e != BackwardsEnd::PAUSED) return;
    after = unit;
  }
}

// On the second thread: the lower rows have ended so where the two may share the rest; waits to
// be told what next.
NextStep lowerRowsStepped(BackwardsEnd end) {
  Worker& worker = renderer.worker;
  worker.lowerEnd = end;
  const unsigned job = worker.posted.load();
  worker.stepped.store(job);
  worker.stepped.notify_one();
  for (unsigned t = worker.stepTold.load(); t != job; t = worker.stepTold.load())
    worker.stepTold.wait(t);
  return worker.next;
}

void awaitLowerStep() {
  Worker& worker = renderer.worker;
  const unsigned job = worker.posted.load();
  for (unsigned s = worker.stepped.load(); s != job; s = worker.stepped.load())
    worker.stepped.wait(s);
}

void tellLowerStep(NextStep next) {
  Worker& worker = renderer.worker;
  worker.next = next;
  worker.stepTold.store(worker.posted.load());
  worker.stepTold.notify_one();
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
  work.drawn.startPicture();
  beginUnderpaint(1, SPLIT_ROW, SCREEN_HEIGHT - 1);
  underpaintRows(work.firstRow, work.lastRow);
  BackwardsWalk& walk = renderer.lowerRows;
  probeBackwards<F>(v, k, walk);
  worker.lowerFinished = walk.finished;
  worker.probed.store(job);
  worker.probed.notify_one();
  for (unsigned t = worker.told.load(); t != job; t = worker.told.load()) worker.told.wait(t);
  underpaintRows(work.firstRow, work.lastRow);  // as rebalanced meanwhile
  const NextStep next = lowerRowsStepped(walkOnBackwardsTo<F>(v, k, walk, rowsPause(k), nullptr));
  underpaintRows(work.firstRow, work.lastRow);  // as shared meanwhile
  if (next == NextStep::SHARE)
    walkSharedUnits<F>(v, k, worker.lowerEnd == BackwardsEnd::PAUSED ? &walk : nullptr, 1);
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

template <FigureKind F>
void walkOnSplitBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk) {
  Worker& worker = renderer.worker;
  const BackwardsEnd upper = walkOnBackwardsTo<F>(v, k, walk, rowsPause(k), nullptr);
  awaitLowerStep();
  const bool upperOpen = upper == BackwardsEnd::PAUSED;
  const bool lowerOpen = worker.lowerEnd == BackwardsEnd::PAUSED;
  if (!upperOpen && !lowerOpen) {
    tellLowerStep(NextStep::STOP);
  } else {
    planUnits(upperOpen ? walk : renderer.lowerRows, worker);
    shareUnderpaint();
    worker.nextUnit.store(1);
    worker.lastUnit.store(worker.unitCount);
    for (int t = 0; t < 2; ++t) worker.currentUnit[t].store(0), worker.stopUnit[t].store(false);
    tellLowerStep(NextStep::SHARE);
    underpaintRows(renderer.blockWork[0].firstRow, renderer.blockWork[0].lastRow);
    walkSharedUnits<F>(v, k, upperOpen ? &walk : nullptr, 0);
  }
  for (int l = 0; l <= MAX_LEVEL; ++l) v.branchCursor[l] = 0;
  v.currentLevel = 0;
}

bool lowerRowsProbed() {
  Worker& worker = renderer.worker;
  const unsigned job = worker.posted.load();
  for (unsigned p = worker.probed.load(); p != job; p = worker.probed.load()) worker.probed.wait(p);
  return worker.lowerFinished;
}

void goOnWithLowerRows() {
  Worker& worker = renderer.worker;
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
  template void startLowerRows<F>(); \
  template void walkOnSplitBackwards<F>(WalkView&, const WalkConstants&, BackwardsWalk&);
FAST_RENDERER_SPLIT(FIGURE_CIRCLE)
FAST_RENDERER_SPLIT(FIGURE_TRIANGLE_UP)
FAST_RENDERER_SPLIT(FIGURE_SQUARE)
FAST_RENDERER_SPLIT(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_SPLIT(FIGURE_CROSS)
FAST_RENDERER_SPLIT(FIGURE_BRANCH)
FAST_RENDERER_SPLIT(FIGURE_POINT)
FAST_RENDERER_SPLIT(FIGURE_RHOMBUS)
