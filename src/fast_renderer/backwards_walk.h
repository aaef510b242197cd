// backwards_walk.h - the picture walked from its end backwards, into underpainted overlays.
//
// Replaces the forward walk where large figures cover one another. Only the last figure to touch
// a pixel decides its colour, so a walk taken from its end backwards (every node after its
// children, the children in branch order 3, 2, 1), drawing into an overlay where only pixels not
// yet drawn take a colour (beginUnderpaint), gives the same frame once merged. It then skips
// what cannot reach an undecided pixel: a subtree with the heading of a later sibling (the same
// figures, drawn before), a subtree wholly off the screen or over decided pixels only, a figure
// drawn before, and everything once the whole screen is decided. A split picture walks its later
// part backwards on the second thread into overlay 1 and its earlier part into overlay 0,
// merged in that order; the earlier part stops as soon as the later part has decided every
// pixel. The path table, CurrentNode, the cursors and the level end as a forward walk leaves
// them. Proven equal by tests/picture_identity_test.cpp (the covered-figure table, the slowest
// settings at NIV 15) against the plain reference and the explorer's plain walk.
#pragma once

#include "render_walk.h"

// Where the backwards walk pays: from this CONTR up, with figures larger than a point.
inline constexpr float BACKWARDS_FROM_CONTR = 0.75f;
// Deep pictures are drawn backwards only where a first part of the walk decides this share of
// the screen's tiles (coveringPicture).
inline constexpr int PROBE_FROM_NIV = 9;
inline constexpr double COVERING_SHARE = 0.01;
template <FigureKind F>
inline bool walkedBackwards(float CONTR) {
  return F != FIGURE_POINT && CONTR >= BACKWARDS_FROM_CONTR;
}

// The reach of every level's subtree in pixels (WalkConstants::reachColumn, reachRow).
template <FigureKind F>
void planReach(WalkConstants& k);

// One part of the picture walked backwards: the whole tree (part -1), or the part before the
// split node (0) or from it on (1) of a split picture; the caller has begun the underpainting.
// False when it stopped early because nothing was left to decide.
template <FigureKind F>
bool walkPartBackwards(WalkView& v, const WalkConstants& k, int part);

// Whether the picture is one of covering figures: walked backwards into the underpainted overlay
// the caller has begun, the subtree of the node on branches 3, 3, 3, 3 (the first 81st of the walk)
// leaves at least COVERING_SHARE of the screen's tiles decided. Such pictures are drawn
// backwards; the others, where hardly a tile is covered (CONTR 1.0000001 at the start-up angles,
// say), forward.
template <FigureKind F>
bool coveringPicture(WalkView& v, const WalkConstants& k);

// The explorer's path table, CurrentNode, cursors and level as a forward walk leaves them: every
// path entry of levels 1 to NIV holds a child of the last node of the level above (branches 3,
// 3, ..., 3), CurrentNode the last node.
template <FigureKind F>
void leaveAsWalkEnds(const WalkConstants& k);

// Set by the later part of a split picture once it has decided every pixel.
void setLaterPartCoversScreen(bool covers);
