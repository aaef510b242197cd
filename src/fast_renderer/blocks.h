// SPDX-License-Identifier: GPL-2.0-only
// blocks.h - the deepest levels of the tree settled in blocks from precomputed pixel offsets.
//
// Replaces walking and drawing the BLOCK_DEPTH levels below a block root node by node. Below a
// root at level L, every node lies at the root plus the sum of the long double offsets on its
// path, up to the float roundings of the chain (each within 2^-24 of the value rounded). The
// sums are kept per heading id of the root, already in pixels; a node whose every figure
// coordinate is then more than the bound away from a pixel edge is drawn with the pixel
// operations. Any other node gets its exact chain from the root, and its figure the pixels of
// its exact coordinates. Whole subtrees are settled at once where the bound allows: one that
// lies in one pixel sets that pixel, and one wholly off the screen, one that repeats an
// earlier sibling and one whose every possible pixel has its colour already are only counted.
// Where blocks repeat (for figures other than points, where most figures repeat too), a block
// with the pixels of one drawn before in its colour is skipped whole but for its few nodes near
// a pixel edge (DrawnBlocks).
// Every figure of a block has one colour, which is what makes the last four exact.
// Proven equal to the plain walk by tests/picture_identity_test.cpp, against the
// plain reference and the explorer's plain walk.
#pragma once

#include <cstdint>

#include "figure_outline.h"
#include "heading_cache.h"
#include "margin_phases.h"
#include "pixel_figures.h"
#include "reach_maps.h"

// Whole numbers at or below (floorPixel) and at or above (ceilPixel) v, for |v| < 2^62.
inline Pixel floorPixel(double v) {
  const auto whole = static_cast<Pixel>(v);
  return whole - (v < static_cast<double>(whole) ? 1 : 0);
}

inline Pixel ceilPixel(double v) {
  const auto whole = static_cast<Pixel>(v);
  return whole + (v > static_cast<double>(whole) ? 1 : 0);
}

inline constexpr int BLOCK_DEPTH = 5;
constexpr int blockNodes(int depth) {
  return depth == 0 ? 0 : BRANCH_COUNT * (1 + blockNodes(depth - 1));
}
inline constexpr int BLOCK_NODES = blockNodes(BLOCK_DEPTH);  // levels 1..BLOCK_DEPTH below
static_assert(BLOCK_NODES == 3 + 9 + 27 + 81 + 243);

inline constexpr std::uint8_t REPEATS_EARLIER = 1, REPEATS_LATER = 2;

// The offsets of at most this many distinct root headings per picture; a picture with more
// walks the subtrees of the others node by node.
inline constexpr int BLOCK_POOL = 1024;

// Per heading id of a block root: every node's offset from the root in pixels (columns, and rows
// as the row mapping of -y), its heading id for the exact chain, and the extent of all figures
// of its subtree (for a branch, with the line to the node's parent).
struct BlockOffsets {
  double column[BLOCK_NODES];
  double row[BLOCK_NODES];
  double leftmost[BLOCK_NODES], rightmost[BLOCK_NODES], topmost[BLOCK_NODES],
      bottommost[BLOCK_NODES];
  int id[BLOCK_NODES];
  // Per node, whether its subtree has the heading of an earlier sibling (REPEATS_EARLIER) or of
  // a later one (REPEATS_LATER): the same figures as that sibling's subtree.
  std::uint8_t repeats[BLOCK_NODES];
  // Near twins (BlockPlan::twin): every node of the subtree of a node lies within twinColumns
  // and twinRows of the node at its place in its twin's subtree; `twins` where those are small.
  bool twins;
  double twinColumns, twinRows;
  // Points whose subtrees hardly ever lie in one pixel (`spread`) are drawn by the subtrees two
  // levels below the root: the nodes of subtree s that do not repeat the subtree of an earlier
  // sibling, in walk order, are spreadNode[spreadFrom[s]] up to spreadNode[spreadFrom[s + 1]].
  bool spread;
  std::int16_t spreadFrom[BRANCH_COUNT * BRANCH_COUNT + 1];
  std::int16_t spreadNode[BLOCK_NODES];
  alignas(16) double spreadOffset[BLOCK_NODES][2];  // column and row of spreadNode[n]
  std::uint32_t builtFor;  // the picture it was built for; usable only then
  int root;                // the heading id it was built for
  // Root headings a whole turn apart (or nearly) give nearly the same offsets: every offset
  // lies within deviationC columns and deviationR rows of those of pool slot `family` (the
  // first of such offsets in this picture; its own slot where none is near), and the same
  // subtrees repeat a sibling's.
  int family;
  double deviationC, deviationR;
};

// A pool slot by the angle of its root heading within a turn (planBlocks sorts them).
struct SlotAngle {
  double angle;
  int slot;
};

// The offsets of the block roots' headings of one picture.
struct BlockPool {
  BlockOffsets offsets[BLOCK_POOL];
  int slot[HEADING_CAPACITY];   // where a heading's offsets are, if built for this picture
  int roots[HEADING_CAPACITY];  // the distinct heading ids of the block level
  int rootCount;
  int size;  // BLOCK_POOL, or less in tests
  std::uint32_t picture;
  SlotAngle byAngle[BLOCK_POOL];
  // Per heading id of the picture, the direction of the heading within a turn, in steps of
  // 2^-14 radians: the root headings of subtrees that may repeat (DrawnSubtrees).
  int headingDirection[HEADING_CAPACITY];
};

// What every block of one picture shares.
struct BlockPlan {
  int level = 0;  // the level of block roots; 0: no blocks in this picture
  PixelMapping mapping;
  // The slack of a pixel estimate: k * |root coordinate| + c, per axis.
  double kColumn, cColumn, kRow, cRow;
  // By depth below the root, the offsets of a figure's coordinates in pixels: x - d and x + d
  // are `across` columns left and right of x; the highest y lies `up` rows above y, the lowest
  // `down` rows below (for a circle all three are its pixel radius). A circle's pixel radius.
  double across[BLOCK_DEPTH + 1], up[BLOCK_DEPTH + 1], down[BLOCK_DEPTH + 1];
  Pixel radius[BLOCK_DEPTH + 1];
  // By depth, the outline of a figure drawn from the estimates (for the last few pixels to
  // decide).
  FigureOutline outline[BLOCK_DEPTH + 1];
  // Near twins: where two branches turn by nearly the same angle but not the same (a whole turn
  // apart, or one by nearly nothing beside the straight branch), the subtree of one lies within a
  // hair of the subtree of the other. twin[j] is the node of such a sibling subtree (of j's own
  // or of an ancestor's) that a block walked backwards draws before j, at the same place in it,
  // or -1; twinned[j], whether j is such a node for some node.
  std::int16_t twin[BLOCK_NODES];
  bool twinned[BLOCK_NODES];
};

// The exact coordinates of block nodes, as the walk computes them, kept while one block is
// drawn: a node's chain starts from the nearest ancestor already computed.
struct BlockChain {
  float x[BLOCK_NODES], y[BLOCK_NODES];
  std::uint32_t stamp[BLOCK_NODES];  // a node is known where its stamp is the block's
  std::uint32_t block;
  // Branches: the pixel a node's estimates decide, where its stamp here is the block's (the
  // root's at BLOCK_NODES), for its children's lines to start from.
  std::int32_t column[BLOCK_NODES + 1], row[BLOCK_NODES + 1];
  std::uint32_t decided[BLOCK_NODES + 1];
  // In blocks with near twins: how far every estimate of a node's figure may move, per axis,
  // and still decide the pixels it decides, where `margined` is the block's.
  double marginC[BLOCK_NODES], marginR[BLOCK_NODES];
  std::uint32_t margined[BLOCK_NODES];
};

// Blocks one drawing thread has drawn since the colour last changed (valid while `drawn` has
// the generation they were drawn in). A block with offsets of the same family (its root
// heading's, or one a whole turn apart: BlockOffsets::family) whose root lies closer to a
// recorded one, by more than the offsets' deviations, than every pixel estimate of it lies to
// the edge of its pixel has the same pixels, every one of which has the colour already.
// The nodes whose estimates decide no pixel are kept by index and drawn again where on the
// screen: where the figures sit on a lattice, a third of them and more may lie near a pixel edge.
// How far the estimates may move is measured only once another block asks for the entry: most
// are never asked for, so the lists of their nodes are kept apart, fewer than the entries, and
// handed out in turn to the entries measured (an entry whose list has gone to another since is
// measured again). On a lattice of large figures tens of thousands of blocks of a picture
// differ, so the entries are many; few of them are measured before they are written over.
struct DrawnBlocks {
  static constexpr int SLOTS = 32768;  // a power of two
  static constexpr int LISTS = 8192;
  struct Entry {
    std::uint32_t generation;
    int family;                   // BlockOffsets::family of the block's offsets
    const BlockOffsets* offsets;  // and the offsets themselves
    double q0c, q0r;              // the root's pixel estimates
    double slackC, slackR;        // and their slack
    bool measured;                // the margins and the undecided nodes are known
    double marginC, marginR;      // how far the estimates may move without changing a pixel (below
                                  // 0: no block can be skipped for this one)
    int list;                     // the undecided nodes: undecided[list], while listHolder[list]
    int undecidedCount;           // is this entry
  };
  Entry entry[SLOTS];
  std::int16_t undecided[LISTS][BLOCK_NODES];
  std::int32_t listHolder[LISTS];  // the entry a list was last handed to
  int nextList;
};

// Subtrees of blocks one drawing thread has walked backwards, those of the nodes SUBTREE_DEPTH
// below a block root (valid while `generation` is the thread's DrawnFigures::current). On a
// lattice the same figures recur from many blocks that differ as wholes, as subtrees whose root
// headings differ in their last bits: they are looked up by the direction of the root's heading
// (BlockPool::headingDirection), the depth and the root's pixel. A subtree whose every estimate
// lies as near to the recorded one's as that one's lies to the edge of its pixel has the same
// pixels, all of them decided; its nodes with an estimate near a pixel edge are drawn again. How
// near the recorded estimates lie to the edge is measured only once another subtree asks for the
// entry.
inline constexpr int SUBTREE_DEPTH = 2;
struct DrawnSubtrees {
  static constexpr int SLOTS = 32768;  // a power of two
  struct Entry {
    std::uint32_t generation;
    int direction;                // BlockPool::headingDirection of the root's heading
    std::int16_t node;            // the root node in the block
    bool measured;                // farC, farR and undecided are known
    const BlockOffsets* offsets;  // of the recorded block
    double q0c, q0r;              // the recorded block root's pixel estimates
    double nearC, nearR;          // and how near a whole number they decide a pixel
    // The farthest estimates from their whole numbers, of all nodes but the undecided (bit i for
    // node + i), whose estimates decide their pixels by 1e-3 or less.
    double farC, farR;
    std::uint64_t undecided;
  };
  std::uint32_t tag[SLOTS];  // a hash of the subtree and the picture its entry is for (0: none)
  Entry entry[SLOTS];
};

// What a drawing thread keeps while it draws blocks; for a backwards walk also the rows its
// overlay takes (underpaintRows): a subtree beyond them counts as off the screen.
// The points of the block being drawn whose pixels are decided: those on the screen, set at once
// when the block is done (plotPixels), and all of them counted.
struct BlockPoints {
  // r * SCREEN_WIDTH + c; four at a time may be stored past the last listed.
  std::uint32_t at[BLOCK_NODES + 3];
  int count = 0, operations = 0;
};

// Per root heading, for blocks drawn once very few pixels are left to decide: a grid of
// NODE_GRID x NODE_GRID cells over the nodes' figures (their offsets from the root's estimate)
// and, per cell, the nodes whose figure, its box widened by NODE_GRID_WIDEN pixels, overlaps the
// cell; a node of a subtree that repeats a later sibling's is left out. A pixel of a block is
// then looked for among the nodes of its cell. Each drawing thread makes the grids of the
// headings it needs, once per picture.
inline constexpr int NODE_GRID = 16;
inline constexpr int NODE_GRID_ENTRIES = 4096;  // a heading whose cells would list more has none
inline constexpr double NODE_GRID_WIDEN = 1;
inline constexpr std::uint32_t NODE_GRID_AFTER = 2048;
struct NodeGrid {
  bool usable;               // not with too many entries, and with a node to list
  double left, top;          // the offsets of the grid's first column and row
  double right, bottom;      // of its last column and row
  double perColumn, perRow;  // cells per pixel
  std::int16_t first[NODE_GRID * NODE_GRID + 1];  // cell n lists node[first[n]..first[n + 1])
  std::int16_t node[NODE_GRID_ENTRIES];
};
// Whether a heading's grid is made in this picture, apart from the grids themselves: most
// headings never need theirs, which are then never touched.
struct NodeGridRecord {
  std::uint32_t builtFor;  // the BlockPool::picture this record is for
  // What the searches without the grid put on their stacks for this picture's blocks; it is made
  // once that passes NODE_GRID_AFTER.
  std::uint32_t spent;
  bool made;
};

// The places within a pixel of the coordinates of the blocks of one root heading that decide
// pixels (margin_phases.h), per axis, for measuring how far a recorded block's root may move
// (DrawnBlocks): made by a drawing thread once per picture for the offsets it measures with, once
// it has measured PHASES_AFTER blocks of them node by node (putting the places in their buckets
// costs about as much as two such; many headings are measured only a few times). A picture
// measures with few headings, so a few sets are kept, by pool slot.
inline constexpr int BLOCK_PHASE_SETS = 64;
inline constexpr int PHASES_AFTER = 4;
static_assert(MarginPhases::CAPACITY >= 3 * BLOCK_NODES);
struct BlockPhases {
  const BlockOffsets* offsets = nullptr;
  std::uint32_t builtFor = 0;  // the BlockPool::picture they are counted for
  int measured = 0;            // blocks measured node by node so far
  bool built = false;          // the places are in their buckets
  MarginPhases column, row;
};

struct BlockWork {
  DrawnFigures drawn;
  BlockPoints points;
  BlockChain chain;
  DrawnBlocks blocks;
  DrawnSubtrees subtrees;
  ReachMaps reach;
  Pixel firstRow = 0, lastRow = SCREEN_HEIGHT - 1;
  FigureStamps stamps;
  NodeGridRecord gridRecord[BLOCK_POOL];  // by pool slot
  NodeGrid grid[BLOCK_POOL];
  BlockPhases phases[BLOCK_PHASE_SETS];
};

struct WalkView;
struct WalkConstants;

// Whether the three branches turn alike: every two the same or near twins (a hair apart, after
// whole turns), so that every node of a level lies within a hair of one point.
bool branchesTurnAlike();

// Sets up blocks rooted at `level` for one picture: the figure offsets of the levels below in
// pixels, the slack of the estimates and every root heading's node offsets (the root ids of
// that level are in the pool). Leaves the plan without blocks where the screen does not map
// pixels itself or the tree is too large for the bound.
template <FigureKind F>
void planBlocks(WalkConstants& k, int level);

// Draws the subtree below the block root just placed at `level` through its block and returns
// true; false when it is to be walked instead: no block for its heading, a root too far off the
// screen, or the last subtree of the walk (which leaves the path table as the walk ends).
template <FigureKind F>
bool drawBlock(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
               const int* pathId);

// The same subtree drawn backwards into an underpainted overlay (backwards_walk.h): every node
// after its children, the children in branch order 3, 2, 1. A subtree is skipped whole where a
// later sibling has its heading (the same figures, drawn already), where it lies off the screen
// (or beyond the rows of the thread's overlay), and where every pixel it can touch is decided; the
// figures of a block share one colour, so a figure with the pixels of one drawn before is skipped
// too, and so is a block with the pixels of one drawn before (DrawnBlocks, of any colour) but for
// its nodes near a pixel edge. False where it is to be walked instead: no block for its heading,
// or a root too far off the screen.
template <FigureKind F>
bool drawBlockBackwards(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
                        const int* pathId);
