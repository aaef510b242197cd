// SPDX-License-Identifier: GPL-2.0-only
// backwards_walk.h - the picture walked from its end backwards, into an underpainted overlay.
//
// Replaces the forward walk where large figures cover one another. Only the last figure to touch
// a pixel decides its colour, so a walk taken from its end backwards (every node after its
// children, the children in branch order 3, 2, 1), drawing into an overlay where only pixels not
// yet drawn take a colour (beginUnderpaint), gives the same frame once merged. It then skips
// what cannot reach an undecided pixel: a subtree with the heading of a later sibling (the same
// figures, drawn before), a subtree wholly off the screen or over decided pixels only, a figure
// drawn before, and everything once the whole screen is decided. On two threads a deep picture
// is split by screen rows (thread_split.h): each thread walks the whole tree for its own rows,
// where "off the screen", "decided" and "the whole screen" mean its rows. The path table,
// CurrentNode, the cursors and the level end as a forward walk leaves them. Proven equal by
// tests/picture_identity_test.cpp (the covered-figure table, the slowest settings at NIV 15,
// FastRenderer.BackwardsWalkEndsAsThePlainWalk) against the plain reference and the explorer's
// plain walk.
#pragma once

#include <atomic>

#include "render_walk.h"

// Where the backwards walk may pay: from this CONTR up, with figures larger than a point; also
// one CONTR step below where the figures are scaled large, squares aside: on one thread, counted
// over 107 seeded random settings at CONTR 0.7 from SCALE 1.3 up (seed 7), the backwards walk ran
// 0.88 of the forward walk's instructions in all (0.44 to 1.76 per setting; squares 0.99, their
// outlines reach most pixels they hide), and six of the 200 timed in turn took 0.74 to 1.02 of
// their forward time (the square among them 1.42). Split on two threads, where such a picture goes
// by rows to its end (thread_split.h), it pays as well. (The bounds lie half a step below the
// values the keys reach, 0.70000005 and 1.3000002.)
// Circles are walked backwards at any CONTR where the three branches turn alike
// (branchesTurnAlike): every circle of a level then lies around one point, a hair from the
// others. Forward, each block found drawn before draws again its nodes near a pixel edge, and
// nearly all are; backwards, the circles of the first blocks decide nearly every pixel they
// can reach and the rest is passed over. With HOEK1 and HOEK3 near 0 (one thread): 112 ms forward
// and 17 ms backwards at CONTR 0.5, 138 and 19 ms at 0.25, 136 and 97 ms at 0.35; at 0.35 and
// SCALE 1.5 and 2 4 and 9 ms, from 0.55 to 0.7 0.3 and 0.7 ms. The other figures gain nothing
// there: lines take as long either way, triangles, crosses and rhombi 6 to 8 ms forward and 240
// to 260 ms backwards.
inline constexpr float BACKWARDS_FROM_CONTR = 0.75f;
inline constexpr float BACKWARDS_LARGE_FROM_CONTR = 0.675f;
inline constexpr float BACKWARDS_LARGE_FROM_SCALE = 1.25f;
template <FigureKind F>
inline bool walkedBackwards(float CONTR, float SCALE, bool turnsAlike) {
  if (F == FIGURE_POINT) return false;
  if (F == FIGURE_CIRCLE && turnsAlike) return true;
  return CONTR >= BACKWARDS_FROM_CONTR ||
         (F != FIGURE_SQUARE && CONTR >= BACKWARDS_LARGE_FROM_CONTR &&
          SCALE >= BACKWARDS_LARGE_FROM_SCALE);
}
// Pictures from this level down are probed first: the subtree below the node on branches 3, ...,
// 3 at PROBE_LEVEL; split on two threads, what it leaves to decide shares the rows out between
// the threads.
inline constexpr int PROBE_FROM_NIV = 9;
inline constexpr int PROBE_LEVEL = 4;

// The reach of every level's subtree in pixels (WalkConstants::reachColumn, reachRow).
template <FigureKind F>
void planReach(WalkConstants& k);

// Every pixel that a figure of the subtree below the node placed at level l can touch lies
// within columns c1..c2 and rows r1..r2 (for a branch, with the line to the node's parent): its
// reach (planReach) around the node's pixel estimate, widened by the float roundings of the
// chain (well under 1e-5 of the coordinate). False when the node lies too far off the screen.
bool subtreePixels(const WalkView& v, const WalkConstants& k, int l, const int* cursor, Pixel& c1,
                   Pixel& r1, Pixel& c2, Pixel& r2);

// The state of a backwards walk between its probe and the rest, or between two pauses: the node
// at `level` of the path in `cursor`, done (with `resume`), is where it goes on.
struct BackwardsWalk {
  int cursor[MAX_LEVEL + 1];
  int pathId[MAX_LEVEL + 1];
  int level;
  bool resume;
  bool probed;    // the probe's subtree is drawn
  bool finished;  // nothing is left to decide, or the walk is at its end
};

// How a part of a backwards walk ended: at the root, with no pixel left to decide, at a pause,
// or told to stop.
enum class BackwardsEnd { DONE, DECIDED, PAUSED, STOPPED };
// A walk that may be told to stop looks at it as the nodes of these levels are done.
inline constexpr int STOP_LOOKED_AT = 5;

// The probe: walked backwards into the underpainted overlay the caller has begun, the subtree of
// the node on branches 3, 3, 3, 3 (the first 81st of the walk, and its most costly part, as
// nothing is decided yet). Pictures below PROBE_FROM_NIV are not probed.
template <FigureKind F>
void probeBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk);

// The rest of the backwards walk after the probe (or all of it), the root last.
template <FigureKind F>
void walkOnBackwards(WalkView& v, const WalkConstants& k, BackwardsWalk& walk);

// The rest of the backwards walk as walkOnBackwards, but pausing once a node of levels 1 to
// pauseLevel is done, and stopping once `stop` is set (either may be left out: -1, null); the
// cursors are left as they are. Called again, it goes on where it paused.
template <FigureKind F>
BackwardsEnd walkOnBackwardsTo(WalkView& v, const WalkConstants& k, BackwardsWalk& walk,
                               int pauseLevel, const std::atomic<bool>* stop);
// The walk set to go on after the node at `level` of the path in `cursor`, its subtree and
// itself done, wherever the view's path was: the path placed to it, the later siblings of each
// of its nodes with it (their headings tell the subtrees that repeat theirs).
template <FigureKind F>
void beginEarlierPart(WalkView& v, const WalkConstants& k, BackwardsWalk& walk, int level,
                      const int* cursor);

// The explorer's path table, CurrentNode, cursors and level as a forward walk leaves them: every
// path entry of levels 1 to NIV holds a child of the last node of the level above (branches 3,
// 3, ..., 3), CurrentNode the last node.
template <FigureKind F>
void leaveAsWalkEnds(const WalkConstants& k);
