// SPDX-License-Identifier: GPL-2.0-only
// thread_split.h - a deep picture drawn by two threads.
//
// Replaces walking the whole tree on one thread, in one of two ways.
// - Forward pictures are split in walk order: this thread walks from the root up to the level-3
//   node on branches 2, 2, 2 (about half the nodes); the second thread walks from there to the
//   end and draws into the screen's overlay 1, which is merged over the frame. Only the order in
//   which figures touch a pixel decides its colour, and every figure of the later part comes
//   after every figure of the earlier part, so the merged frame is the one a single walk draws.
// - Pictures walked backwards (backwards_walk.h) are split by screen rows: this thread draws
//   the upper rows into overlay 0, the second thread the lower ones into overlay 1. Both walk
//   the whole tree in the same order and prune it alike, each against its own rows (the other
//   rows count as decided). First both probe, rows 0 to SPLIT_ROW - 1 here and the rest there;
//   then this thread moves the boundary to where the tiles left to decide split in halves
//   (balanceUnderpaintRows: what was decided in the rows moved goes with them), and both go on.
//   A pixel is decided in one overlay only, by the figure a single backwards walk decides it
//   with, so the merged frame is the same. (Split in walk order, the later part of a backwards
//   walk, met first, would do nearly all the work, and the earlier part could not prune against
//   it.) Where CONTR is below 1 the subtrees shrink level by level, each thread passes over what
//   lies in the other's rows, and both go by rows to the end. Where it is near 1 every subtree
//   reaches about as far as the tree, each thread walks nearly all of it for its own rows and
//   costs about what one thread costs once few pixels are left, so only the start goes by rows
//   (sharesUnits): once both are at the end of the subtree of the node on branches 3, 3, 3
//   (SHARE_LEVEL), both overlays take every row (shareUnderpaint) and the rest of the walk is
//   cut into units, the subtrees of SHARED_UNIT_LEVEL with the nodes above them drawn before
//   the next, handed out in the order the walk meets them. Each thread draws the units it takes
//   in that order, tagging what it decides with the unit, and before each takes over what the
//   other has decided in the units before (adoptDecisions); merged, a pixel has the colour of
//   the first unit that decided it, as in one walk. A thread that finds every pixel decided ends
//   the units there, and stops the other where it draws a later one.
// Proven equal by tests/picture_identity_test.cpp (deep pictures on one and two threads against
// the plain reference and the explorer's plain walk).
#pragma once

#include <atomic>

#include "backwards_walk.h"
#include "explorer.h"
#include "figures.h"
#include "screen.h"

inline constexpr int SPLIT_LEVEL = 3;
inline constexpr int SPLIT_BRANCH = 2;
// Pictures from this level down are split; smaller ones are not worth a second thread.
inline constexpr int SPLIT_FROM_NIV = 9;
// The first row of the second thread's part of a backwards picture while it is probed (a whole
// row of 8 x 8 tiles).
inline constexpr int SPLIT_ROW = 240;
static_assert(SPLIT_ROW % 8 == 0 && SPLIT_ROW > 0 && SPLIT_ROW < SCREEN_HEIGHT);

// Whether the node about to be placed at `level` is where the later part starts.
inline bool atSplit(int level, const int* cursor) {
  return level == SPLIT_LEVEL && cursor[1] == SPLIT_BRANCH && cursor[2] == SPLIT_BRANCH &&
         cursor[3] == SPLIT_BRANCH;
}

// Backwards pictures split by rows share the rest in units from this CONTR up (half a step below
// 1.0000001, the largest the keys reach), and go by rows to the end below it. Timed on two cores,
// those of the 200 at CONTR 0.75 to 0.95 with much left to decide after the subtree on branches
// 3, 3, 3 took 0.6 to 0.95 of their time in units by rows to the end; those at 1.0000001 took up
// to 1.7 times as long (FIG 0 -300 60 (via 130) 1.0000001 0.6).
inline constexpr float SHARED_UNITS_FROM_CONTR = 0.975f;
inline bool sharesUnits(float CONTR) {
  return CONTR >= SHARED_UNITS_FROM_CONTR;
}
// The level of the node (on branches 3, 3, 3) after which a backwards picture split by rows is
// shared in units (sharesUnits).
inline constexpr int SHARE_LEVEL = 3;
// The rest of a shared walk is handed out in units: the subtrees of this level, each with the
// nodes above it that the walk draws before the next (where the walk pauses: not below it).
inline constexpr int SHARED_UNIT_LEVEL = 3;
static_assert(SHARE_LEVEL <= SHARED_UNIT_LEVEL);
inline constexpr int SHARED_UNITS = 27;  // BRANCH_COUNT to the power SHARED_UNIT_LEVEL
static_assert(BRANCH_COUNT * BRANCH_COUNT * BRANCH_COUNT == SHARED_UNITS);

// What the second thread does where a backwards picture split by rows is shared: its share of
// the units of the rest of the walk, or nothing more (every pixel of both overlays is decided).
enum class NextStep { SHARE, STOP };

// The path of the second thread's walk; on cache lines of its own, as the two threads write
// their paths at the same time.
struct alignas(64) LaterPart {
  NodeTable nodeTable;
  CurrentNode currentNode;
  float branchCursor[MAX_LEVEL + 1];
  float currentLevel;
};

// The second thread: it waits for a picture's later part, or lower rows, and walks it into
// overlay 1.
struct alignas(64) Worker {
  std::atomic<unsigned> posted{0};
  std::atomic<unsigned> done{0};
  void (*job)() = nullptr;
  bool started = false;
  // The lower rows of a backwards picture: the job whose probe is drawn (with whether its rows
  // are all decided), and the job told to go on.
  std::atomic<unsigned> probed{0};
  std::atomic<unsigned> told{0};
  bool lowerFinished = false;
  // Where the two may share the rest: the job whose lower rows have got there (and how they
  // ended), and the job told what next, as with the probe.
  std::atomic<unsigned> stepped{0};
  std::atomic<unsigned> stepTold{0};
  BackwardsEnd lowerEnd = BackwardsEnd::DONE;
  NextStep next = NextStep::STOP;
  // The rest of a shared walk in units: the end of each (unitEnd[0] where the rest begins: the
  // node done last before it, at unitLevel[0]), the next unit to hand out, the last one that can
  // change a pixel, per thread the unit it walks and whether to stop it.
  int unitCount = 0;
  int unitLevel[SHARED_UNITS + 1] = {};
  int unitEnd[SHARED_UNITS + 1][MAX_LEVEL + 1] = {};
  std::atomic<int> nextUnit{0};
  std::atomic<int> lastUnit{0};
  std::atomic<int> currentUnit[2] = {};
  std::atomic<bool> stopUnit[2] = {};
};

// Starts the second thread, once per process.
void startWorker(Worker& worker);
// Hands the later part of the picture to the second thread; the path table must hold the
// path of the root (the second thread copies it).
template <FigureKind F>
void startLaterPart();
// Waits for the later part, merges its overlay over the frame and takes over its path: the
// explorer's path table and CurrentNode end as a single walk leaves them.
void finishLaterPart();

// Hands the rows from SPLIT_ROW down of a backwards picture to the second thread, which walks
// them from a copy of the explorer's path into overlay 1 (begun by itself): the probe, and the
// rest once told to go on. The path table must hold the path of the root.
template <FigureKind F>
void startLowerRows();
// Waits for the probe of the lower rows: whether it decided all of its rows.
bool lowerRowsProbed();
// Tells the second thread to go on with the lower rows after its probe (as rebalanced meanwhile).
void goOnWithLowerRows();
// The rest of a backwards picture split by rows, after the probe, on the main thread (the second
// thread was told to go on): by rows to the end, or where the rest is shared (sharesUnits) by
// rows to the end of the subtree of the node on branches 3, 3, 3, then with the second thread in
// units. The cursors end at 0.
template <FigureKind F>
void walkOnSplitBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk);
// Waits for the lower rows (the caller merges both overlays; the second thread's path is not
// taken over).
void finishLowerRows();
