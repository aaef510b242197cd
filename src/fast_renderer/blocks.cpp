// SPDX-License-Identifier: GPL-2.0-only
// blocks.cpp - planning and drawing the blocks of one picture, forwards or backwards.
#include "blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FAST_RENDERER_WIDE_LOOPS 1
#endif

#include "backwards_walk.h"
#include "render_walk.h"
#include "renderer_state.h"

namespace {

// The nodes below a block root in walk order: depth below the root, branch, the index of the
// parent (-1 for the root) and the size of the node's subtree, which follows it in walk order.
struct BlockShape {
  int depth[BLOCK_NODES];
  int branch[BLOCK_NODES];
  int parent[BLOCK_NODES];
  int size[BLOCK_NODES];
  int child[BLOCK_NODES][BRANCH_COUNT + 1];  // by branch 1 to 3; -1 at the deepest level
};

constexpr BlockShape makeBlockShape() {
  BlockShape shape{};
  int path[BLOCK_DEPTH + 1] = {-1};
  int next = 0;
  int cursor[BLOCK_DEPTH + 1] = {};
  int depth = 1;
  while (depth >= 1) {
    if (++cursor[depth] > BRANCH_COUNT) {
      cursor[depth] = 0;
      --depth;
      continue;
    }
    shape.depth[next] = depth;
    shape.branch[next] = cursor[depth];
    shape.parent[next] = path[depth - 1];
    path[depth] = next++;
    if (depth < BLOCK_DEPTH) ++depth;
  }
  for (int j = BLOCK_NODES - 1; j >= 0; --j) {
    shape.size[j] += 1;
    if (shape.parent[j] >= 0) shape.size[shape.parent[j]] += shape.size[j];
  }
  for (int j = 0; j < BLOCK_NODES; ++j) {
    shape.child[j][0] = -1;
    int next = j + 1;  // a node's subtrees follow it in branch order
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      shape.child[j][b] = shape.depth[j] < BLOCK_DEPTH ? next : -1;
      if (shape.depth[j] < BLOCK_DEPTH) next += shape.size[next];
    }
  }
  return shape;
}

constexpr BlockShape BLOCK_SHAPE = makeBlockShape();

// The pixel of a block's pixel estimate q when it decides one: nearer than `near` (0.5 less the
// mapping's error and the slack, PlacedBlock::nearC and nearR) to a whole number, as pixelNear
// tells it. A block's estimates lie below 2^27 pixels (the root's below 2^26, planBlocks bounds
// the rest), so the range pixelNear checks first holds.
inline bool blockPixel(double q, double near, Pixel& pixel) {
  const Pixel whole = std::lrint(q);
  if (!(std::fabs(q - static_cast<double>(whole)) < near)) return false;
  pixel = whole;
  return true;
}

// The figure's pixels from its pixel estimates (qc, qr: column, and row of -y); false when one
// of them cannot be decided. A box needs no pixel of its centre, a triangle no row of it; what a
// figure does not use stays 0. (A branch's are decided in drawPlacedNode.)
template <FigureKind F>
inline bool decideFigure(const BlockPlan& plan, int depth, double qc, double qr, double nearC,
                         double nearR, FigurePixels& p) {
  static_assert(F != FIGURE_BRANCH);
  p = {};
  if (F != FIGURE_SQUARE && !blockPixel(qc, nearC, p.x)) return false;
  if (F != FIGURE_SQUARE && !IS_TRIANGLE<F> && !blockPixel(qr, nearR, p.y)) return false;
  if constexpr (F == FIGURE_CIRCLE) p.radius = plan.radius[depth];
  if constexpr (HAS_EXTENT<F>) {
    const double across = plan.across[depth];
    return blockPixel(qc - across, nearC, p.left) && blockPixel(qc + across, nearC, p.right) &&
           blockPixel(qr - plan.up[depth], nearR, p.top) &&
           blockPixel(qr + plan.down[depth], nearR, p.bottom);
  }
  return true;
}

// Where a figure's estimates leave some of its pixels undecided: whether the record of figures
// drawn holds every figure those pixels can give, so that drawing it changes no pixel whichever
// it is. An estimate q that does not decide its pixel lies within 0.5 - near of a half; where
// that is below a quarter, the exact value lies strictly between floor(q) and floor(q) + 1, and
// its pixel is one of the two. At most MOST_OPEN pixels are left open (four figures looked up);
// a node with more is evaluated exactly. (A branch's parent pixel is estimated as its own.)
template <FigureKind F>
inline bool everyCandidateDrawn(const BlockPlan& plan, int depth, double qc, double qr,
                                double parentC, double parentR, double nearC, double nearR,
                                const DrawnFigures& drawn) {
  static_assert(F != FIGURE_POINT);
  if (!(nearC > 0.25 && nearR > 0.25)) return false;
  constexpr int MOST_OPEN = 2;
  Pixel FigurePixels::*open[MOST_OPEN];
  Pixel low[MOST_OPEN];
  int count = 0;
  FigurePixels p = {};
  const auto pixel = [&](double q, double near, Pixel FigurePixels::*field) {
    if (blockPixel(q, near, p.*field)) return true;
    if (count == MOST_OPEN) return false;
    open[count] = field;
    low[count++] = floorPixel(q);
    return true;
  };
  if (F != FIGURE_SQUARE && !pixel(qc, nearC, &FigurePixels::x)) return false;
  if (F != FIGURE_SQUARE && !IS_TRIANGLE<F> && !pixel(qr, nearR, &FigurePixels::y)) return false;
  if constexpr (F == FIGURE_CIRCLE) p.radius = plan.radius[depth];
  if constexpr (F == FIGURE_BRANCH) {
    if (!pixel(parentC, nearC, &FigurePixels::parentX) ||
        !pixel(parentR, nearR, &FigurePixels::parentY))
      return false;
  }
  if constexpr (HAS_EXTENT<F>) {
    const double across = plan.across[depth];
    if (!pixel(qc - across, nearC, &FigurePixels::left) ||
        !pixel(qc + across, nearC, &FigurePixels::right) ||
        !pixel(qr - plan.up[depth], nearR, &FigurePixels::top) ||
        !pixel(qr + plan.down[depth], nearR, &FigurePixels::bottom))
      return false;
  }
  for (int choice = 0; choice < 1 << count; ++choice) {
    for (int i = 0; i < count; ++i) p.*open[i] = low[i] + (choice >> i & 1);
    if (HAS_EXTENT<F> && p.left == p.right && p.top == p.bottom) return false;
    DrawnFigures::Key key;
    figureKey<F>(p, key);
    if (!drawn.holds(key)) return false;
  }
  return true;
}

// The same pixels from the node's exact float points, mapped as the drawing operations map
// them; false for a NaN.
template <FigureKind F>
inline bool mapFigure(const FigurePoints<float>& f, FigurePixels& p) {
  for (float v : {f.x, f.y, f.left, f.right, f.top, f.bottom, f.parentX, f.parentY})
    if (std::isnan(v)) return false;
  p = {};
  if (F != FIGURE_SQUARE) p.x = pixelColumn(f.x);
  if (F != FIGURE_SQUARE && !IS_TRIANGLE<F>) p.y = pixelRow(f.y);
  if constexpr (F == FIGURE_CIRCLE) p.radius = circlePixelRadius(f.radius);
  if constexpr (HAS_EXTENT<F>) {
    p.left = pixelColumn(f.left), p.right = pixelColumn(f.right);
    p.top = pixelRow(f.top), p.bottom = pixelRow(f.bottom);
  }
  if constexpr (F == FIGURE_BRANCH)
    p.parentX = pixelColumn(f.parentX), p.parentY = pixelRow(f.parentY);
  return true;
}

void beginChain(BlockChain& chain) {
  if (++chain.block == 0) {
    std::fill(std::begin(chain.stamp), std::end(chain.stamp), 0u);
    std::fill(std::begin(chain.decided), std::end(chain.decided), 0u);
    std::fill(std::begin(chain.margined), std::end(chain.margined), 0u);
    chain.block = 1;
  }
}

// A block node whose pixels could not be decided: its exact chain from the block root, and its
// figure from the pixels of its exact coordinates (with the logical operations for a NaN).
template <FigureKind F>
[[gnu::noinline]] void drawBlockNodeExactly(const WalkConstants& k, const BlockOffsets& b,
                                            int rootLevel, float rootX, float rootY, int node,
                                            float colourIndex, int colour, BlockWork& work) {
  const HeadingCache& cache = renderer.headingCache;
  BlockChain& chain = work.chain;
  int path[BLOCK_DEPTH];
  int count = 0;
  int e = node;
  for (; e >= 0 && chain.stamp[e] != chain.block; e = BLOCK_SHAPE.parent[e]) path[count++] = e;
  float x = e < 0 ? rootX : chain.x[e], y = e < 0 ? rootY : chain.y[e];
  for (int i = count - 1; i >= 0; --i) {
    const int n = path[i];
    const NodeOffset& o = cache.offset[b.id[n]][rootLevel + BLOCK_SHAPE.depth[n]];
    x = childCoordinate(o.xHigh, o.xLow, o.xMinExponent, x);
    y = childCoordinate(o.yHigh, o.yLow, o.yMinExponent, y);
    chain.x[n] = x;
    chain.y[n] = y;
    chain.stamp[n] = chain.block;
  }
  const int p = BLOCK_SHAPE.parent[node];
  const float parentX = p < 0 ? rootX : chain.x[p], parentY = p < 0 ? rootY : chain.y[p];
  const int l = rootLevel + BLOCK_SHAPE.depth[node];
  const CurrentNode n{chain.x[node], chain.y[node], parentX, parentY, k.size[l], colourIndex};
  const FigurePoints<float> points = figurePoints<F>(n, k.triangle[l]);
  FigurePixels pixels;
  if (mapFigure<F>(points, pixels))
    drawFigurePixels<F>(pixels, colour, work.drawn, work.stamps);
  else
    drawFigureOf<F>(n, colour, k.triangle[l]);
}

// One block as it is drawn: its offsets, its root's pixel estimate and the slack of every
// estimate from it, and the colour of all its figures.
struct PlacedBlock {
  const BlockOffsets* offsets;
  int level;  // of the root
  float rootX, rootY;
  double q0c, q0r;  // the root's pixel estimates: column, and row of -y
  double slackC, slackR;
  double widenC, widenR;  // a subtree's extent widened by this much holds all its pixels
  double nearC, nearR;    // an estimate nearer than this to a whole number decides its pixel
  float colourIndex;
  int colour;

  // Every pixel of the figures of node j's subtree lies within columns c1..c2 and rows r1..r2.
  void extent(int j, Pixel& c1, Pixel& c2, Pixel& r1, Pixel& r2) const {
    const BlockOffsets& b = *offsets;
    c1 = ceilPixel(q0c + b.leftmost[j] - widenC);
    c2 = floorPixel(q0c + b.rightmost[j] + widenC);
    r1 = ceilPixel(q0r + b.topmost[j] - widenR);
    r2 = floorPixel(q0r + b.bottommost[j] + widenR);
  }
  // Whether extent(j) holds the pixel (c, r): ceilPixel(left) <= c where left <= c, and
  // floorPixel(right) >= c where right >= c.
  bool extentHolds(int j, double c, double r) const {
    const BlockOffsets& b = *offsets;
    return q0c + b.leftmost[j] - widenC <= c && q0c + b.rightmost[j] + widenC >= c &&
           q0r + b.topmost[j] - widenR <= r && q0r + b.bottommost[j] + widenR >= r;
  }
};

// The block below the root just placed at `level`; false where its heading has no offsets in
// this picture or the root lies too far off the screen for the estimates.
bool placeBlock(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
                const int* pathId, PlacedBlock& block) {
  const BlockPool& pool = renderer.blocks;
  const int id = pathId[level];
  const int slot = pool.slot[id];
  if (slot < 0 || pool.offsets[slot].builtFor != pool.picture || pool.offsets[slot].root != id)
    return false;
  const BlockPlan& plan = k.blocks;
  const float rootX = v.nodes.x[level][cursor[level]], rootY = v.nodes.y[level][cursor[level]];
  const double q0c =
      (static_cast<double>(rootX) - plan.mapping.column.low) * plan.mapping.column.scale;
  const double q0r = (-static_cast<double>(rootY) - plan.mapping.row.low) * plan.mapping.row.scale;
  if (!(std::fabs(q0c) < 0x1p26 && std::fabs(q0r) < 0x1p26)) return false;
  const double slackC = plan.kColumn * std::fabs(rootX) + plan.cColumn;
  const double slackR = plan.kRow * std::fabs(rootY) + plan.cRow;
  const float colourIndex = v.branchCursor[1];
  block = {&pool.offsets[slot],
           level,
           rootX,
           rootY,
           q0c,
           q0r,
           slackC,
           slackR,
           0.5 + MAPPING_ERROR + slackC,
           0.5 + MAPPING_ERROR + slackR,
           0.5 - MAPPING_ERROR - slackC,
           0.5 - MAPPING_ERROR - slackR,
           colourIndex,
           index(state.branchTable.colour[index(colourIndex)])};
  return true;
}

// The pixels of the rectangle c1..c2, r1..r2 that lie on the screen.
inline Pixel screenArea(Pixel c1, Pixel c2, Pixel r1, Pixel r2) {
  return (std::min<Pixel>(c2, SCREEN_WIDTH - 1) - std::max<Pixel>(c1, 0) + 1) *
         (std::min<Pixel>(r2, SCREEN_HEIGHT - 1) - std::max<Pixel>(r1, 0) + 1);
}

// Whether the subtree below node j of a block is an earlier sibling's again: the same heading,
// so the same figures.
inline bool repeatsEarlierSibling(const BlockOffsets& b, int j) {
  return (b.repeats[j] & REPEATS_EARLIER) != 0;
}

// A point at these offsets from the block's root: where its two estimates (|q| < 2^27, as the
// root's are below 2^26 and a block's offsets far smaller) decide its pixel, that pixel is listed,
// and counted if it is on the screen, to be set with the block's others; false where they do not.
inline bool listPoint(const PlacedBlock& block, double column, double row, std::uint32_t* at,
                      int& count) {
  const double qc = block.q0c + column, qr = block.q0r + row;
  const Pixel c = std::lrint(qc), r = std::lrint(qr);
  if (!(std::fabs(qc - static_cast<double>(c)) < block.nearC &&
        std::fabs(qr - static_cast<double>(r)) < block.nearR))
    return false;
  // Listed whether on the screen or not, and counted only where it is: which points of a cloud
  // lie on the screen is hard to foretell.
  at[count] = static_cast<std::uint32_t>(r * SCREEN_WIDTH + c);
  count += static_cast<int>(static_cast<std::uint64_t>(c) < SCREEN_WIDTH) &
           static_cast<int>(static_cast<std::uint64_t>(r) < SCREEN_HEIGHT);
  return true;
}

// How far the estimates of node j's figure, which decided `pixels`, may move per axis and still
// decide them (the same expressions as decideFigure and drawPlacedNode evaluate): kept for its
// near twins.
template <FigureKind F>
inline void keepMargins(const BlockPlan& plan, const PlacedBlock& block, int j,
                        const FigurePixels& pixels, BlockChain& chain) {
  const BlockOffsets& b = *block.offsets;
  const double qc = block.q0c + b.column[j], qr = block.q0r + b.row[j];
  const auto off = [](double q, Pixel p) { return std::fabs(q - static_cast<double>(p)); };
  double c = 0, r = 0;
  if constexpr (F == FIGURE_BRANCH) {
    const int p = BLOCK_SHAPE.parent[j];
    c = std::max(off(qc, pixels.x),
                 off(p < 0 ? block.q0c : block.q0c + b.column[p], pixels.parentX));
    r = std::max(off(qr, pixels.y), off(p < 0 ? block.q0r : block.q0r + b.row[p], pixels.parentY));
  } else {
    if constexpr (F != FIGURE_SQUARE) c = off(qc, pixels.x);
    if constexpr (F != FIGURE_SQUARE && !IS_TRIANGLE<F>) r = off(qr, pixels.y);
    if constexpr (HAS_EXTENT<F>) {
      const int d = BLOCK_SHAPE.depth[j];
      c = std::max(
          {c, off(qc - plan.across[d], pixels.left), off(qc + plan.across[d], pixels.right)});
      r = std::max({r, off(qr - plan.up[d], pixels.top), off(qr + plan.down[d], pixels.bottom)});
    }
  }
  chain.marginC[j] = block.nearC - c;
  chain.marginR[j] = block.nearR - r;
  chain.margined[j] = chain.block;
}

// Whether node j's figure has the pixels of its near twin (BlockPlan::twin), drawn before it in
// this block walked backwards: the twin's estimates decided its pixels with room to spare for
// the distance to j's, so j's decide the same pixels, every one of which the twin's figure
// decided (or found decided). Where j is a twin itself, it keeps what is left of that room.
inline bool twinDrawn(const BlockPlan& plan, const BlockOffsets& b, int j, BlockChain& chain) {
  const int t = plan.twin[j];
  if (t < 0 || chain.margined[t] != chain.block) return false;
  const double c = chain.marginC[t] - b.twinColumns;
  const double r = chain.marginR[t] - b.twinRows;
  if (!(c > 0 && r > 0)) return false;
  if (plan.twinned[j]) {
    chain.marginC[j] = c, chain.marginR[j] = r;
    chain.margined[j] = chain.block;
  }
  return true;
}

// The same for the whole subtree of node j (of `size` nodes): where every node of the twin's
// subtree has its margins, and they leave room for the distance of the subtrees, no figure of
// j's subtree sets a pixel that the twin's did not; its nodes keep what is left.
inline bool twinSubtreeDrawn(const BlockPlan& plan, const BlockOffsets& b, int j, int size,
                             BlockChain& chain) {
  const int t = plan.twin[j];
  if (t < 0) return false;
  double c = INFINITY, r = INFINITY;
  for (int i = 0; i < size; ++i) {
    if (chain.margined[t + i] != chain.block) return false;
    c = std::min(c, chain.marginC[t + i]), r = std::min(r, chain.marginR[t + i]);
  }
  const double dc = b.twinColumns, dr = b.twinRows;
  if (!(c > dc && r > dr)) return false;
  for (int i = 0; i < size; ++i) {
    chain.marginC[j + i] = chain.marginC[t + i] - dc;
    chain.marginR[j + i] = chain.marginR[t + i] - dr;
    chain.margined[j + i] = chain.block;
  }
  return true;
}

// A block node whose estimates leave some of its pixels undecided: passed over where the record
// holds every figure they can give, otherwise drawn from its exact chain. (Kept out of line, so
// that the nodes decided by their estimates are drawn by the same code as without it.)
template <FigureKind F>
[[gnu::noinline]] void drawUndecidedNode(const WalkConstants& k, const PlacedBlock& block, int j,
                                         BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  if constexpr (F != FIGURE_POINT) {
    const int p = BLOCK_SHAPE.parent[j];
    const double parentC = p < 0 ? block.q0c : block.q0c + b.column[p];
    const double parentR = p < 0 ? block.q0r : block.q0r + b.row[p];
    if (everyCandidateDrawn<F>(k.blocks, BLOCK_SHAPE.depth[j], block.q0c + b.column[j],
                               block.q0r + b.row[j], parentC, parentR, block.nearC, block.nearR,
                               work.drawn)) {
      ++work.drawn.found;
      skipDrawingOperations(figureOperations<F>());
      return;
    }
  }
  drawBlockNodeExactly<F>(k, b, block.level, block.rootX, block.rootY, j, block.colourIndex,
                          block.colour, work);
}

// Node j of a block: from its pixel estimates where they decide its pixels, else exactly; small
// figures through their stamps where STAMPS; where REACH, those its reach maps tell set no pixel
// only counted; circles of one pixel set as points where DOTS (drawFigurePixels).
template <FigureKind F, bool STAMPS = true, bool REACH = false, bool TWINS = false,
          bool DOTS = false>
inline void drawPlacedNode(const WalkConstants& k, const PlacedBlock& block, int j,
                           BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  if constexpr (F == FIGURE_POINT) {
    BlockPoints& points = work.points;
    if (listPoint(block, b.column[j], b.row[j], points.at, points.count)) [[likely]] {
      ++points.operations;
      return;
    }
  }
  const double q0c = block.q0c, q0r = block.q0r;
  FigurePixels pixels;
  bool decided;
  if constexpr (F == FIGURE_BRANCH) {
    // The line starts where its parent's ended: the same estimates decide the same pixel, so a
    // parent decided in this block (its pixel kept in the chain) is not decided again.
    BlockChain& chain = work.chain;
    const int p = BLOCK_SHAPE.parent[j];
    const int from = p < 0 ? BLOCK_NODES : p;
    decided = blockPixel(q0c + b.column[j], block.nearC, pixels.x) &&
              blockPixel(q0r + b.row[j], block.nearR, pixels.y);
    if (decided) {
      if (chain.decided[from] == chain.block) {
        pixels.parentX = chain.column[from], pixels.parentY = chain.row[from];
      } else {
        decided = blockPixel(p < 0 ? q0c : q0c + b.column[p], block.nearC, pixels.parentX) &&
                  blockPixel(p < 0 ? q0r : q0r + b.row[p], block.nearR, pixels.parentY);
        if (decided) {
          chain.column[from] = static_cast<std::int32_t>(pixels.parentX);
          chain.row[from] = static_cast<std::int32_t>(pixels.parentY);
          chain.decided[from] = chain.block;
        }
      }
    }
    if (decided) {
      // A branch uses none of these: 0, as decideFigure leaves what a figure does not use.
      pixels.left = pixels.right = pixels.top = pixels.bottom = pixels.radius = 0;
      chain.column[j] = static_cast<std::int32_t>(pixels.x);
      chain.row[j] = static_cast<std::int32_t>(pixels.y);
      chain.decided[j] = chain.block;
    }
  } else {
    decided = decideFigure<F>(k.blocks, BLOCK_SHAPE.depth[j], q0c + b.column[j], q0r + b.row[j],
                              block.nearC, block.nearR, pixels);
  }
  if (TWINS && decided && k.blocks.twinned[j])
    keepMargins<F>(k.blocks, block, j, pixels, work.chain);
  if (decided) [[likely]] {
    if constexpr (REACH)
      drawFigurePixels<F, STAMPS, DOTS>(pixels, block.colour, work.drawn, work.stamps, &work.reach);
    else
      drawFigurePixels<F, STAMPS, DOTS>(pixels, block.colour, work.drawn, work.stamps);
  } else {
    drawUndecidedNode<F>(k, block, j, work);
  }
}

// The block's points decided from their estimates, set and counted.
template <FigureKind F>
inline void setBlockPoints(BlockWork& work, int colour) {
  if constexpr (F == FIGURE_POINT) {
    BlockPoints& points = work.points;
    if (points.operations == 0) return;
    plotPixels(points.at, points.count, colour, points.operations);
    work.drawn.missed += static_cast<std::uint32_t>(points.operations);
    points.count = points.operations = 0;
  }
}

// Where a subtree of a block changes no pixel (it lies off the screen, or every pixel it can
// touch has the block's colour already) it is only counted, and where it lies in one pixel that
// pixel is set once: true when the subtree below node j is done with so.
template <FigureKind F>
inline bool settleSubtree(const PlacedBlock& block, int j, BlockWork& work) {
  constexpr int operations = figureOperations<F>();
  const int size = BLOCK_SHAPE.size[j];
  Pixel c1, c2, r1, r2;
  block.extent(j, c1, c2, r1, r2);
  if (outsideRows(c1, c2, r1, r2)) {
    skipDrawingOperations(size * operations);
    return true;
  }
  if (c1 == c2 && r1 == r2) {
    drawPixelDot(c1, r1, block.colour, size * operations);
    return true;
  }
  // Looking at the pixels pays where it costs less than drawing the subtree: a row of sixteen
  // pixels is looked at in a few instructions, a figure drawn from its estimates in a dozen or
  // more, so the area is checked where it is at most four pixels per drawing operation.
  if (screenArea(c1, c2, r1, r2) > std::max(16, 4 * size * operations)) return false;
  setBlockPoints<F>(work, block.colour);  // the points listed so far are part of what it sees
  if (pixelsAre(c1, r1, c2, r2, block.colour)) {
    skipDrawingOperations(size * operations);
    return true;
  }
  return false;
}

#if defined(FAST_RENDERER_WIDE_LOOPS)
// Per mask of four lanes, the bytes that move the chosen 32-bit lanes to the front, in order.
struct LaneCompaction {
  alignas(16) std::uint8_t byte[16][16];
};
constexpr LaneCompaction makeLaneCompaction() {
  LaneCompaction t{};
  for (int mask = 0; mask < 16; ++mask) {
    int to = 0;
    for (int lane = 0; lane < 4; ++lane)
      if (mask >> lane & 1) {
        for (int b = 0; b < 4; ++b)
          t.byte[mask][4 * to + b] = static_cast<std::uint8_t>(4 * lane + b);
        ++to;
      }
    for (int b = 4 * to; b < 16; ++b) t.byte[mask][b] = 0x80;  // zero: past the listed lanes
  }
  return t;
}
constexpr LaneCompaction LANE_COMPACTION = makeLaneCompaction();

// The points of spread nodes n, n + 1, ... four at a time, where the processor has AVX2: the
// same additions, roundings (cvtpd2dq rounds as lrint does) and comparisons as one point at a
// time, two points per register. Each four's pixels are listed at once, those off the screen
// left out. Stops before the first four of which a point does not decide its pixel, or where
// fewer than four are left; returns where it stopped. `at` has room for four past the last
// point listed (BlockPoints).
[[gnu::target("avx2,popcnt")]] int listSpreadFours(const double (*offset)[2], int n, int to,
                                                   const PlacedBlock& block, std::uint32_t* at,
                                                   int& count) {
  const __m256d q0 = _mm256_set_pd(block.q0r, block.q0c, block.q0r, block.q0c);
  const __m256d near = _mm256_set_pd(block.nearR, block.nearC, block.nearR, block.nearC);
  const __m256d sign = _mm256_set1_pd(-0.0);
  // On the screen: 0 <= column < SCREEN_WIDTH and 0 <= row < SCREEN_HEIGHT, compared unsigned
  // by flipping the sign bits.
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i limit = _mm_set_epi32(SCREEN_HEIGHT ^ INT32_MIN, SCREEN_WIDTH ^ INT32_MIN,
                                      SCREEN_HEIGHT ^ INT32_MIN, SCREEN_WIDTH ^ INT32_MIN);
  const __m128i all = _mm_set1_epi32(-1);
  // Column + SCREEN_WIDTH * row from the 16-bit (column, row) pairs: exact on the screen.
  const __m128i rowStride = _mm_set1_epi32(SCREEN_WIDTH << 16 | 1);
  int listed = count;
  for (; n + 4 <= to; n += 4) {
    const __m256d qa = _mm256_add_pd(q0, _mm256_loadu_pd(offset[n]));
    const __m256d qb = _mm256_add_pd(q0, _mm256_loadu_pd(offset[n + 2]));
    const __m128i wa = _mm256_cvtpd_epi32(qa), wb = _mm256_cvtpd_epi32(qb);
    const __m256d offA = _mm256_andnot_pd(sign, _mm256_sub_pd(qa, _mm256_cvtepi32_pd(wa)));
    const __m256d offB = _mm256_andnot_pd(sign, _mm256_sub_pd(qb, _mm256_cvtepi32_pd(wb)));
    if ((_mm256_movemask_pd(_mm256_cmp_pd(offA, near, _CMP_LT_OQ)) &
         _mm256_movemask_pd(_mm256_cmp_pd(offB, near, _CMP_LT_OQ))) != 15)
      break;
    // Per point both of its lanes on the screen: the pair of 16-bit halves all ones.
    const __m128i inA = _mm_cmpgt_epi32(limit, _mm_xor_si128(wa, flip));
    const __m128i inB = _mm_cmpgt_epi32(limit, _mm_xor_si128(wb, flip));
    const int mask =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_packs_epi32(inA, inB), all)));
    const __m128i pixel = _mm_madd_epi16(_mm_packs_epi32(wa, wb), rowStride);
    const __m128i order =
        _mm_load_si128(reinterpret_cast<const __m128i*>(LANE_COMPACTION.byte[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + listed), _mm_shuffle_epi8(pixel, order));
    listed += std::popcount(static_cast<unsigned>(mask));
  }
  count = listed;
  return n;
}

const bool machineHasWideLoops = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif

// Whether the loops four points at a time run: where the machine has them, and tests have not
// asked for the plain ones.
inline bool wideLoops() {
#if defined(FAST_RENDERER_WIDE_LOOPS)
  return machineHasWideLoops && !renderer.narrowLoops;
#else
  return false;
#endif
}

// The points of spread nodes from..to - 1 of a block, as drawPlacedNode draws them, in a loop of
// their own: its counts stay in registers (the listed pixels could alias them), and where the
// processor has them, both estimates of a point are rounded and checked in one pair of doubles
// (the same roundings and comparisons as std::lrint and std::fabs one by one), or four points
// at a time (listSpreadFours).
inline void drawSpreadList(const WalkConstants& k, const PlacedBlock& block, int from, int to,
                           BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  BlockPoints& points = work.points;
  std::uint32_t* const at = points.at;
  int count = points.count, exact = 0;
  const auto exactly = [&](int n) {
    drawBlockNodeExactly<FIGURE_POINT>(k, b, block.level, block.rootX, block.rootY, b.spreadNode[n],
                                       block.colourIndex, block.colour, work);
    ++exact;
  };
#if defined(__SSE2__)
  const __m128d q0 = _mm_set_pd(block.q0r, block.q0c), near = _mm_set_pd(block.nearR, block.nearC);
  const __m128d sign = _mm_set1_pd(-0.0);
#if defined(FAST_RENDERER_WIDE_LOOPS)
  const bool wide = wideLoops();
#endif
  for (int n = from; n < to; ++n) {
#if defined(FAST_RENDERER_WIDE_LOOPS)
    if (wide) {
      n = listSpreadFours(b.spreadOffset, n, to, block, at, count);
      if (n == to) break;
    }
#endif
    const __m128d q = _mm_add_pd(q0, _mm_load_pd(b.spreadOffset[n]));
    const __m128i whole = _mm_cvtpd_epi32(q);  // column and row, rounded as lrint rounds
    const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(q, _mm_cvtepi32_pd(whole)));
    if (_mm_movemask_pd(_mm_cmplt_pd(off, near)) != 3) [[unlikely]] {
      exactly(n);
      continue;
    }
    const auto pixel = static_cast<std::uint64_t>(_mm_cvtsi128_si64(whole));
    const auto c = static_cast<std::uint32_t>(pixel), r = static_cast<std::uint32_t>(pixel >> 32);
    // Listed whether on the screen or not, and counted only where it is: which points of a
    // cloud lie on the screen is hard to foretell.
    at[count] = r * SCREEN_WIDTH + c;
    count += static_cast<int>(c < SCREEN_WIDTH) & static_cast<int>(r < SCREEN_HEIGHT);
  }
#else
  for (int n = from; n < to; ++n)
    if (!listPoint(block, b.spreadOffset[n][0], b.spreadOffset[n][1], at, count)) exactly(n);
#endif
  const int decided = to - from - exact;
  points.count = count;
  points.operations += decided;
  work.drawn.spreadDecided += static_cast<std::uint32_t>(decided);
  work.drawn.spreadExact += static_cast<std::uint32_t>(exact);
}

// A spread block of points (BlockOffsets::spread): the subtrees one and two levels below the root
// are settled whole where they can be, and the nodes of the others drawn one after the other.
[[gnu::noinline]] void drawSpreadPoints(const WalkConstants& k, const PlacedBlock& block,
                                        BlockWork& work) {
  constexpr FigureKind F = FIGURE_POINT;
  const BlockOffsets& b = *block.offsets;
  constexpr int SIZE1 = BLOCK_SHAPE.size[0], SIZE2 = BLOCK_SHAPE.size[1];
  for (int b1 = 0, j1 = 0; b1 < BRANCH_COUNT; ++b1, j1 += SIZE1) {
    if (repeatsEarlierSibling(b, j1)) {
      skipDrawingOperations(SIZE1);  // the same subtree as an earlier sibling's
      continue;
    }
    if (settleSubtree<F>(block, j1, work)) continue;
    drawPlacedNode<F>(k, block, j1, work);
    for (int b2 = 0, j2 = j1 + 1; b2 < BRANCH_COUNT; ++b2, j2 += SIZE2) {
      if (repeatsEarlierSibling(b, j2)) {
        skipDrawingOperations(SIZE2);
        continue;
      }
      if (settleSubtree<F>(block, j2, work)) continue;
      const int s = b1 * BRANCH_COUNT + b2, from = b.spreadFrom[s], to = b.spreadFrom[s + 1];
      drawSpreadList(k, block, from, to, work);
      if (to - from < SIZE2) skipDrawingOperations(SIZE2 - (to - from));  // repeated subtrees
    }
  }
}

// How far a pixel estimate q may move and still decide the same pixel (below 0: it does not
// decide one now).
inline double pixelMargin(double q, double slack) {
  if (!(std::fabs(q) < 0x1p26)) return -1;
  return 0.5 - MAPPING_ERROR - slack - std::fabs(q - static_cast<double>(std::lrint(q)));
}

// How far the column and the row estimates of a block node's figure (at the pixel estimates
// qc, qr; its parent's at pc, pr, for a branch the other end of its line) lie from the whole
// numbers nearest to them, the furthest of each axis: the estimates decideFigure rounds. Below 2^27
// pixels (planBlocks), adding and taking away 1.5 * 2^52 rounds a double to a whole number as
// std::lrint does.
template <FigureKind F>
inline void figureDistances(const BlockPlan& plan, int d, double qc, double qr, double pc,
                            double pr, double& distanceC, double& distanceR) {
#if defined(__SSE2__)
  const __m128d magic = _mm_set1_pd(0x1.8p52), sign = _mm_set1_pd(-0.0);
  const auto distance = [&](__m128d q) {
    return _mm_andnot_pd(sign, _mm_sub_pd(q, _mm_sub_pd(_mm_add_pd(q, magic), magic)));
  };
  const __m128d q = _mm_set_pd(qr, qc);
  // A box uses no pixel of its centre, a triangle no row of it.
  __m128d far = F == FIGURE_SQUARE ? _mm_setzero_pd()
                : IS_TRIANGLE<F>   ? _mm_move_sd(_mm_setzero_pd(), distance(q))
                                   : distance(q);
  if constexpr (HAS_EXTENT<F>) {
    far = _mm_max_pd(far, distance(_mm_sub_pd(q, _mm_set_pd(plan.up[d], plan.across[d]))));
    far = _mm_max_pd(far, distance(_mm_add_pd(q, _mm_set_pd(plan.down[d], plan.across[d]))));
  }
  if constexpr (F == FIGURE_BRANCH) far = _mm_max_pd(far, distance(_mm_set_pd(pr, pc)));
  distanceC = _mm_cvtsd_f64(far);
  distanceR = _mm_cvtsd_f64(_mm_unpackhi_pd(far, far));
#else
  const auto distance = [](double v) { return std::fabs(v - static_cast<double>(std::lrint(v))); };
  distanceC = F == FIGURE_SQUARE ? 0 : distance(qc);
  distanceR = F == FIGURE_SQUARE || IS_TRIANGLE<F> ? 0 : distance(qr);
  if constexpr (HAS_EXTENT<F>) {
    distanceC = std::max({distanceC, distance(qc - plan.across[d]), distance(qc + plan.across[d])});
    distanceR = std::max({distanceR, distance(qr - plan.up[d]), distance(qr + plan.down[d])});
  }
  if constexpr (F == FIGURE_BRANCH)
    distanceC = std::max(distanceC, distance(pc)), distanceR = std::max(distanceR, distance(pr));
#endif
}

// The estimates of a block that decide their pixels with a margin of more than 1e-3 (closer
// than `decides` to the whole number, per axis): the farthest of them per axis, and the nodes of
// the others, in walk order (their count is returned).
struct FarthestEstimates {
  double decidesC, decidesR;
  double farC = 0, farR = 0;
};

// Node by node.
template <FigureKind F>
int farthestNodeByNode(const BlockPlan& plan, const PlacedBlock& block, FarthestEstimates& f,
                       std::int16_t* undecided) {
  const BlockOffsets& b = *block.offsets;
  int count = 0;
  // A subtree with an earlier sibling's heading has that sibling's figures: of one colour, the
  // block sets the same pixels without it.
  for (int j = 0; j < BLOCK_NODES; ++j) {
    if (repeatsEarlierSibling(b, j)) {
      j += BLOCK_SHAPE.size[j] - 1;
      continue;
    }
    const int p = BLOCK_SHAPE.parent[j];
    double dc, dr;
    figureDistances<F>(plan, BLOCK_SHAPE.depth[j], block.q0c + b.column[j], block.q0r + b.row[j],
                       p < 0 ? block.q0c : block.q0c + b.column[p],
                       p < 0 ? block.q0r : block.q0r + b.row[p], dc, dr);
    if (dc < f.decidesC && dr < f.decidesR) {
      f.farC = std::max(f.farC, dc), f.farR = std::max(f.farR, dr);
    } else {
      undecided[count++] = static_cast<std::int16_t>(j);
    }
  }
  return count;
}

// The places within a pixel of the offsets of a heading's block coordinates that decide pixels,
// per axis: the coordinates decideFigure rounds for every node that does not repeat an earlier
// sibling's subtree (a branch's also its line's other end, the root's for a child of the root).
template <FigureKind F>
void buildPhases(const BlockPlan& plan, const BlockOffsets& b, BlockPhases& p) {
  MarginPhases &column = p.column, &row = p.row;
  clearPhases(column), clearPhases(row);
  for (int j = 0; j < BLOCK_NODES; ++j) {
    if (repeatsEarlierSibling(b, j)) {
      j += BLOCK_SHAPE.size[j] - 1;
      continue;
    }
    const int d = BLOCK_SHAPE.depth[j], parent = BLOCK_SHAPE.parent[j];
    const double c = b.column[j], r = b.row[j];
    // A box uses no pixel of its centre, a triangle no row of it.
    if (F != FIGURE_SQUARE) addPhase(column, c, j);
    if (F != FIGURE_SQUARE && !IS_TRIANGLE<F>) addPhase(row, r, j);
    if constexpr (HAS_EXTENT<F>) {
      addPhase(column, c - plan.across[d], j), addPhase(column, c + plan.across[d], j);
      addPhase(row, r - plan.up[d], j), addPhase(row, r + plan.down[d], j);
    }
    if constexpr (F == FIGURE_BRANCH) {
      addPhase(column, parent < 0 ? 0 : b.column[parent], j);
      addPhase(row, parent < 0 ? 0 : b.row[parent], j);
    }
  }
  bucketPhases(column), bucketPhases(row);
  p.built = true;
}

// From the places of the heading's coordinates: the nodes with an estimate near a pixel edge in
// either axis are listed, and the farthest of the other estimates per axis may be one of a node
// listed for the other axis: a margin no larger than node by node, never one too large. -1 where
// the bound is too close to the whole number for the places' rounding.
inline int farthestByPhases(const BlockPhases& phases, const PlacedBlock& block,
                            FarthestEstimates& f, std::int16_t* undecided) {
  if (!(f.decidesC > 2 * phases.column.error && f.decidesR > 2 * phases.row.error)) return -1;
  // Each node once, in walk order.
  std::uint64_t listed[(BLOCK_NODES + 63) / 64] = {};
  const auto list = [&](int j) { listed[j >> 6] |= std::uint64_t{1} << (j & 63); };
  f.farC = nearPixelEdge(phases.column, block.q0c, f.decidesC, list);
  f.farR = nearPixelEdge(phases.row, block.q0r, f.decidesR, list);
  int count = 0;
  for (int w = 0; w < (BLOCK_NODES + 63) / 64; ++w)
    for (std::uint64_t bits = listed[w]; bits != 0; bits &= bits - 1)
      undecided[count++] = static_cast<std::int16_t>(w * 64 + std::countr_zero(bits));
  return count;
}

// The least margin over every pixel estimate of every figure of the block that decides its
// pixel, per axis (see decideFigure), less what the slack of a block nearby may have in
// addition, and the nodes with an estimate that decides none; false where no margin is left
// (or a branch's root decides no pixel). Node by node for the first few blocks of a heading
// measured in a picture, then from its places, put in their buckets once.
template <FigureKind F>
bool blockMargins(const WalkConstants& k, const PlacedBlock& block, DrawnBlocks::Entry& e,
                  std::int16_t* undecided, BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  const BlockPlan& plan = k.blocks;
  const double sc = block.slackC, sr = block.slackR;
  if (F == FIGURE_BRANCH && !(pixelMargin(block.q0c, sc) > 0 && pixelMargin(block.q0r, sr) > 0))
    return false;  // the root's pixel is an end of the lines to it
  // An estimate decides its pixel with a margin of edge - its distance from the whole number;
  // a node is kept as undecided where that is 1e-3 or less.
  const double edgeC = 0.5 - MAPPING_ERROR - sc, edgeR = 0.5 - MAPPING_ERROR - sr;
  FarthestEstimates f{edgeC - 1e-3, edgeR - 1e-3};
  BlockPhases& p =
      work.phases[static_cast<std::size_t>(&b - renderer.blocks.offsets) % BLOCK_PHASE_SETS];
  if (p.offsets != &b || p.builtFor != b.builtFor)
    p.offsets = &b, p.builtFor = b.builtFor, p.measured = 0, p.built = false;
  if (!p.built && ++p.measured >= PHASES_AFTER) buildPhases<F>(plan, b, p);
  const int count = p.built ? farthestByPhases(p, block, f, undecided)
                            : farthestNodeByNode<F>(plan, block, f, undecided);
  if (count < 0) return false;
  e.undecidedCount = count;
  const double mc = std::min(1.0, edgeC - f.farC), mr = std::min(1.0, edgeR - f.farR);
  // The slack grows with the root's distance from the origin: a block a margin away has at most
  // this much more (plan.kColumn per unit, units to pixels by the mapping's scale); and the
  // double sums of the estimates may round each by two units in the last place below 2^26.
  e.marginC = mc - plan.kColumn * mc / std::fabs(plan.mapping.column.scale) - 1e-7;
  e.marginR = mr - plan.kRow * mr / std::fabs(plan.mapping.row.scale) - 1e-7;
  return e.marginC > 0 && e.marginR > 0;
}

// The record of drawn blocks: the entry for a family of block offsets and a root pixel.
inline DrawnBlocks::Entry& blockEntry(DrawnBlocks& blocks, int family, double q0c, double q0r) {
  const auto c = static_cast<std::uint64_t>(floorPixel(q0c));
  const auto r = static_cast<std::uint64_t>(floorPixel(q0r));
  const std::uint64_t h =
      ((static_cast<std::uint64_t>(family) * 0x9E3779B97F4A7C15u ^ c) * 0xC2B2AE3D27D4EB4Fu ^ r) *
      0x9E3779B97F4A7C15u;
  return blocks.entry[(h >> 40) & (DrawnBlocks::SLOTS - 1)];
}

// A block found for a recorded one lies within a margin of at most a pixel of it (blockMargins),
// so the extent of each of its subtrees lies within this many pixels of the recorded block's
// (less than a pixel of shift, and the rounding of the extent's ends).
constexpr Pixel FOUND_SHIFT = 3;

// Drops from a recorded block's undecided nodes those whose subtree lies further than
// FOUND_SHIFT pixels off the screen: no block found for it reaches the screen with them. (On a
// lattice reaching far beyond the screen, most of them.)
inline void keepNearScreen(const PlacedBlock& recorded, DrawnBlocks::Entry& e,
                           std::int16_t* undecided) {
  int kept = 0;
  for (int n = 0; n < e.undecidedCount; ++n) {
    Pixel c1, c2, r1, r2;
    recorded.extent(undecided[n], c1, c2, r1, r2);
    if (!outsideRows(c1 - FOUND_SHIFT, c2 + FOUND_SHIFT, r1 - FOUND_SHIFT, r2 + FOUND_SHIFT))
      undecided[kept++] = undecided[n];
  }
  e.undecidedCount = kept;
}

// Where blocks repeat: whether a block with the same pixels was drawn before by this thread (in
// the same colour where it draws forwards; walking backwards, in any), so that this one changes
// no pixel but by its few nodes near a pixel edge, which are drawn again. Otherwise this block is
// recorded, to be drawn next.
template <FigureKind F>
[[gnu::noinline]] bool foundDrawnBefore(const WalkConstants& k, const PlacedBlock& block,
                                        BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  DrawnBlocks& blocks = work.blocks;
  DrawnBlocks::Entry& drawnBlock = blockEntry(blocks, b.family, block.q0c, block.q0r);
  const auto slot = static_cast<std::int32_t>(&drawnBlock - blocks.entry);
  ++work.drawn.blocksLookedUp;
  if (drawnBlock.generation == work.drawn.current && drawnBlock.family == b.family) {
    if (!drawnBlock.measured || blocks.listHolder[drawnBlock.list] != slot) {
      // The recorded block's offsets (of this one's family) and its own estimates.
      PlacedBlock recorded = block;
      recorded.offsets = drawnBlock.offsets;
      recorded.q0c = drawnBlock.q0c, recorded.q0r = drawnBlock.q0r;
      recorded.slackC = drawnBlock.slackC, recorded.slackR = drawnBlock.slackR;
      const int list = blocks.nextList;
      const int lists = renderer.blockLists > 0 ? renderer.blockLists : DrawnBlocks::LISTS;
      blocks.nextList = list + 1 < lists ? list + 1 : 0;
      blocks.listHolder[list] = slot;
      drawnBlock.list = list;
      if (!blockMargins<F>(k, recorded, drawnBlock, blocks.undecided[list], work))
        drawnBlock.marginC = drawnBlock.marginR = -1;
      else
        keepNearScreen(recorded, drawnBlock, blocks.undecided[list]);
      drawnBlock.measured = true;
    }
    const std::int16_t* const undecided = blocks.undecided[drawnBlock.list];
    // Every estimate of this block lies within the roots' distance and the two deviations from
    // the recorded block's.
    const BlockOffsets& o = *drawnBlock.offsets;
    if (std::fabs(block.q0c - drawnBlock.q0c) + (b.deviationC + o.deviationC) <
            drawnBlock.marginC &&
        std::fabs(block.q0r - drawnBlock.q0r) + (b.deviationR + o.deviationR) <
            drawnBlock.marginR) {
      ++work.drawn.blocksFound;
      // Those far off the screen are not listed (keepNearScreen); the few listed just beside it
      // are drawn and change nothing.
      const int drawn = drawnBlock.undecidedCount;
      for (int n = 0; n < drawn; ++n) drawPlacedNode<F>(k, block, undecided[n], work);
      setBlockPoints<F>(work, block.colour);
      skipDrawingOperations((BLOCK_NODES - drawn) * figureOperations<F>());
      return true;
    }
  }
  drawnBlock.generation = work.drawn.current, drawnBlock.family = b.family;
  drawnBlock.offsets = &b;
  drawnBlock.q0c = block.q0c, drawnBlock.q0r = block.q0r;
  drawnBlock.slackC = block.slackC, drawnBlock.slackR = block.slackR;
  drawnBlock.measured = false;
  return false;
}

// Out of the block loop's way: most pictures never look.
template <FigureKind F>
inline bool drawnBefore(const WalkConstants& k, const PlacedBlock& block, BlockWork& work) {
  return work.drawn.repeating<F>() && foundDrawnBefore<F>(k, block, work);
}

}  // namespace

template <FigureKind F>
bool drawBlock(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
               const int* pathId) {
  if (lastSubtree(level, cursor)) return false;
  PlacedBlock block;
  if (!placeBlock(v, k, level, cursor, pathId, block)) return false;
  const BlockOffsets& b = *block.offsets;
  const int colour = block.colour;
  constexpr int operations = figureOperations<F>();
  BlockWork& work = renderer.blockWork[v.thread];
  beginChain(work.chain);
  if (work.drawn.colour != colour) work.drawn.forget(colour);
  // The block's colour is the same for every figure: where a subtree repeats the one just drawn
  // (its root has its previous sibling's heading, so every figure is the same) it sets no pixel
  // that is not already that colour.
  if (level >= 2 && cursor[level] > 1 &&
      sameBits(v.nodes.heading[level][cursor[level] - 1], v.nodes.heading[level][cursor[level]])) {
    skipDrawingOperations(BLOCK_NODES * operations);
    return true;
  }
  if (drawnBefore<F>(k, block, work)) return true;
  ++work.drawn.blocksDrawn;
  if constexpr (F == FIGURE_POINT) {
    if (b.spread && work.drawn.spreadPays()) {
      drawSpreadPoints(k, block, work);
      setBlockPoints<F>(work, colour);
      return true;
    }
  }
  for (int j = 0; j < BLOCK_NODES;) {
    const int size = BLOCK_SHAPE.size[j];
    if (repeatsEarlierSibling(b, j)) {
      skipDrawingOperations(size * operations);  // the same subtree as an earlier sibling's
      j += size;
      continue;
    }
    if (size == 1) {
      // A leaf: its own drawing tells off the screen and one pixel as soon as an extent would.
      drawPlacedNode<F, true, false, false, true>(k, block, j, work);
      ++j;
      continue;
    }
    if (settleSubtree<F>(block, j, work)) {
      j += size;
      continue;
    }
    drawPlacedNode<F, true, false, false, true>(k, block, j, work);
    ++j;
  }
  setBlockPoints<F>(work, colour);
  return true;
}

namespace {

// The child on `branch` of block node `parent` (-1: of the root).
inline int childOf(int parent, int branch) {
  return parent < 0 ? (branch - 1) * BLOCK_SHAPE.size[0] : BLOCK_SHAPE.child[parent][branch];
}

// Whether a later sibling of block node j has its heading: walking backwards, it drew the same
// figures before, and they decided their pixels.
inline bool repeatsLaterSibling(const BlockOffsets& b, int j) {
  return (b.repeats[j] & REPEATS_LATER) != 0;
}

// Whether the figure of node j can reach the pixel (c, r), `near` past its outline.
template <FigureKind F>
inline bool figureMayReach(const BlockPlan& plan, const PlacedBlock& block, int j, double c,
                           double r, double near) {
  const BlockOffsets& b = *block.offsets;
  const double qc = block.q0c + b.column[j], qr = block.q0r + b.row[j];
  double lc = 0, lr = 0;  // a branch's line from its parent's estimates
  if constexpr (F == FIGURE_BRANCH) {
    const int p = BLOCK_SHAPE.parent[j];
    lc = (p < 0 ? block.q0c : block.q0c + b.column[p]) - qc;
    lr = (p < 0 ? block.q0r : block.q0r + b.row[p]) - qr;
  }
  return outlineMayReach<F>(plan.outline[BLOCK_SHAPE.depth[j]], c - qc, r - qr, lc, lr, near);
}

// A set of the pixels listed by undecidedPixels, a bit each.
struct FewPixels {
  static constexpr int WORDS = (UNDECIDED_LISTED + 63) / 64;
  std::uint64_t word[WORDS];
  bool empty() const {
    std::uint64_t any = 0;
    for (std::uint64_t w : word) any |= w;
    return any == 0;
  }
};

// A block drawn backwards once few pixels are left to decide (undecidedPixels): every subtree is
// narrowed to those of them within its extent, and only the figures that can reach one of those
// are drawn. The others would set no pixel. Out of line: most blocks never come here.
template <FigureKind F>
[[gnu::noinline]] void drawBlockAmongFew(const WalkConstants& k, const PlacedBlock& block,
                                         BlockWork& work, NodeGridRecord& record, int few,
                                         const std::int32_t* column, const std::int32_t* row) {
  const BlockOffsets& b = *block.offsets;
  constexpr int operations = figureOperations<F>();
  const double near = OUTLINE_NEAR + block.slackC + block.slackR;
  // The pixels of `set` within the rectangle.
  const auto within = [&](const FewPixels& set, Pixel c1, Pixel c2, Pixel r1, Pixel r2) {
    FewPixels in{};
    for (int w = 0; w < FewPixels::WORDS; ++w)
      for (std::uint64_t bits = set.word[w]; bits != 0; bits &= bits - 1) {
        const int i = 64 * w + std::countr_zero(bits);
        if (column[i] >= c1 && column[i] <= c2 && row[i] >= r1 && row[i] <= r2)
          in.word[w] |= std::uint64_t{1} << (i & 63);
      }
    return in;
  };
  const auto drawIfReaching = [&](int j, const FewPixels& set) {
    for (int w = 0; w < FewPixels::WORDS; ++w)
      for (std::uint64_t bits = set.word[w]; bits != 0; bits &= bits - 1) {
        const int i = 64 * w + std::countr_zero(bits);
        if (figureMayReach<F>(k.blocks, block, j, column[i], row[i], near))
          return drawPlacedNode<F>(k, block, j, work);
      }
    skipDrawingOperations(operations);
  };
  struct Pending {
    int node;
    bool expanded;
    FewPixels undecided;  // those of the pixels that its subtree can reach
  };
  Pending stack[BRANCH_COUNT * BLOCK_DEPTH + 4];
  int top = 0;
  FewPixels all{};
  for (int i = 0; i < few; ++i) all.word[i >> 6] |= std::uint64_t{1} << (i & 63);
  for (int branch = 1; branch <= BRANCH_COUNT; ++branch)
    stack[top++] = {childOf(-1, branch), false, all};
  while (top > 0) {
    const Pending item = stack[--top];
    const int j = item.node;
    if (item.expanded) {
      drawIfReaching(j, item.undecided);
      continue;
    }
    const int size = BLOCK_SHAPE.size[j];
    Pixel c1, c2, r1, r2;
    block.extent(j, c1, c2, r1, r2);
    const FewPixels undecided =
        repeatsLaterSibling(b, j) ? FewPixels{} : within(item.undecided, c1, c2, r1, r2);
    if (undecided.empty()) {
      skipDrawingOperations(size * operations);
      continue;
    }
    if (size == 1) {
      drawIfReaching(j, undecided);
      continue;
    }
    stack[top++] = {j, true, undecided};
    for (int branch = 1; branch <= BRANCH_COUNT; ++branch)
      stack[top++] = {BLOCK_SHAPE.child[j][branch], false, undecided};
    record.spent += BRANCH_COUNT + 1;
  }
}

// Where at most this many pixels are left, a block looks for each of them on its own.
constexpr int PIXEL_BY_PIXEL = 16;

// The grid cell of offset q along one axis of a node grid (lo..hi, `per` cells per pixel), for
// lo <= q <= hi. Monotonic in q, so a box's first and last cells bound those of its offsets.
inline int nodeGridCell(double q, double lo, double per) {
  return std::min(static_cast<int>((q - lo) * per), NODE_GRID - 1);
}

// The box of node j's own figure in offsets b (a branch's with the line to its parent), in
// pixels from the block root's estimate: columns c1, c2 and rows r1, r2 as its extents across,
// up and down give them.
template <FigureKind F>
inline void nodeFigureBox(const BlockPlan& plan, const BlockOffsets& b, int j, double& c1,
                          double& c2, double& r1, double& r2) {
  const int d = BLOCK_SHAPE.depth[j];
  c1 = b.column[j] - plan.across[d], c2 = b.column[j] + plan.across[d];
  r1 = b.row[j] - plan.up[d], r2 = b.row[j] + plan.down[d];
  if (F == FIGURE_BRANCH) {
    const int p = BLOCK_SHAPE.parent[j];
    const double pc = p < 0 ? 0 : b.column[p], pr = p < 0 ? 0 : b.row[p];
    c1 = std::min(c1, pc), c2 = std::max(c2, pc), r1 = std::min(r1, pr), r2 = std::max(r2, pr);
  }
}

// The grid of nodes of offsets b (NodeGrid).
template <FigureKind F>
void makeNodeGrid(const BlockPlan& plan, const BlockOffsets& b, NodeGrid& g) {
  g.usable = false;
  // Every node's figure box, widened; the nodes of a subtree that repeats a later sibling's are
  // left out.
  double left[BLOCK_NODES], right[BLOCK_NODES], top[BLOCK_NODES], bottom[BLOCK_NODES];
  bool listed[BLOCK_NODES];
  g.left = g.top = HUGE_VAL;
  g.right = g.bottom = -HUGE_VAL;
  for (int j = 0; j < BLOCK_NODES; ++j) {
    const int p = BLOCK_SHAPE.parent[j];
    listed[j] = !repeatsLaterSibling(b, j) && (p < 0 || listed[p]);
    if (!listed[j]) continue;
    double c1, c2, r1, r2;
    nodeFigureBox<F>(plan, b, j, c1, c2, r1, r2);
    left[j] = std::min(c1, c2) - NODE_GRID_WIDEN, right[j] = std::max(c1, c2) + NODE_GRID_WIDEN;
    top[j] = std::min(r1, r2) - NODE_GRID_WIDEN, bottom[j] = std::max(r1, r2) + NODE_GRID_WIDEN;
    g.left = std::min(g.left, left[j]), g.right = std::max(g.right, right[j]);
    g.top = std::min(g.top, top[j]), g.bottom = std::max(g.bottom, bottom[j]);
  }
  if (!(g.left <= g.right && g.top <= g.bottom)) return;
  g.perColumn = g.right > g.left ? NODE_GRID / (g.right - g.left) : 0;
  g.perRow = g.bottom > g.top ? NODE_GRID / (g.bottom - g.top) : 0;
  if (!(std::isfinite(g.perColumn) && std::isfinite(g.perRow))) return;
  // Each node's first and last cells, counted per cell first, then listed.
  std::uint8_t cells[BLOCK_NODES][4];
  int count[NODE_GRID * NODE_GRID] = {};
  int entries = 0;
  for (int j = 0; j < BLOCK_NODES; ++j) {
    if (!listed[j]) continue;
    std::uint8_t(&cell)[4] = cells[j];
    cell[0] = static_cast<std::uint8_t>(nodeGridCell(left[j], g.left, g.perColumn));
    cell[1] = static_cast<std::uint8_t>(nodeGridCell(right[j], g.left, g.perColumn));
    cell[2] = static_cast<std::uint8_t>(nodeGridCell(top[j], g.top, g.perRow));
    cell[3] = static_cast<std::uint8_t>(nodeGridCell(bottom[j], g.top, g.perRow));
    for (int r = cell[2]; r <= cell[3]; ++r)
      for (int c = cell[0]; c <= cell[1]; ++c) ++count[r * NODE_GRID + c];
    entries += (cell[1] - cell[0] + 1) * (cell[3] - cell[2] + 1);
  }
  if (entries > NODE_GRID_ENTRIES) return;
  g.first[0] = 0;
  for (int n = 0; n < NODE_GRID * NODE_GRID; ++n) {
    g.first[n + 1] = static_cast<std::int16_t>(g.first[n] + count[n]);
    count[n] = g.first[n];
  }
  for (int j = 0; j < BLOCK_NODES; ++j) {
    if (!listed[j]) continue;
    const std::uint8_t(&cell)[4] = cells[j];
    for (int r = cell[2]; r <= cell[3]; ++r)
      for (int c = cell[0]; c <= cell[1]; ++c)
        g.node[count[r * NODE_GRID + c]++] = static_cast<std::int16_t>(j);
  }
  g.usable = true;
}

// The grid record of the heading of pool slot `slot`, begun again in a new picture.
inline NodeGridRecord& nodeGridRecord(std::ptrdiff_t slot, BlockWork& work) {
  const BlockPool& pool = renderer.blocks;
  NodeGridRecord& g = work.gridRecord[slot];
  if (g.builtFor != pool.picture) g.builtFor = pool.picture, g.spent = 0, g.made = false;
  return g;
}

// The node grid of the record's heading, made once the searches without it have spent more on the
// heading's blocks than it costs (NODE_GRID_AFTER): where a picture has few pixels left only
// briefly, most headings never pay for one. Null where it is not made or not usable.
template <FigureKind F>
const NodeGrid* readyNodeGrid(const BlockPlan& plan, const BlockOffsets& b, NodeGridRecord& record,
                              NodeGrid& g) {
  if (!record.made) {
    if (renderer.nodeGrids == NODE_GRIDS_NEVER ||
        (renderer.nodeGrids == NODE_GRIDS_IN_USE && record.spent < NODE_GRID_AFTER))
      return nullptr;
    makeNodeGrid<F>(plan, b, g);
    record.made = true;
  }
  return g.usable ? &g : nullptr;
}

// The same once very few pixels are left to decide, or few with a node grid. Every figure of a
// block has its colour, so a pixel takes it wherever any of them sets it, whichever that is:
// each pixel is looked for on its own, among the nodes of its cell of the grid or else in the
// subtrees whose extent holds it, until a figure that can reach it (by its outline through the
// estimates) is drawn and has set it. With this few, sets narrowed per subtree (above) cost
// more, most of all where the pixels are never reached: a covering picture whose last holes
// stay open to the end.
template <FigureKind F>
[[gnu::noinline]] void drawBlockPixelByPixel(const WalkConstants& k, const PlacedBlock& block,
                                             BlockWork& work, const NodeGrid* grid,
                                             NodeGridRecord& record, int few,
                                             const std::int32_t* column, const std::int32_t* row) {
  const BlockOffsets& b = *block.offsets;
  constexpr int operations = figureOperations<F>();
  const double near = OUTLINE_NEAR + block.slackC + block.slackR;
  std::uint64_t drawn[(BLOCK_NODES + 63) / 64] = {};  // the nodes drawn for an earlier pixel
  int drawnCount = 0;
  const auto drawOnce = [&](int j) {
    drawn[j >> 6] |= std::uint64_t{1} << (j & 63);
    ++drawnCount;
    drawPlacedNode<F>(k, block, j, work);
  };
  // Given a node grid whose boxes are widened by more than the block's estimates need, the nodes
  // of the pixel's cell are all that can reach it.
  if (grid) {
    for (int i = 0; i < few; ++i) {
      const Pixel c = column[i], r = row[i];
      if (pixelDecided(c, r)) continue;
      const double pc = static_cast<double>(c), pr = static_cast<double>(r);
      const double qc = pc - block.q0c, qr = pr - block.q0r;
      if (!(qc >= grid->left && qc <= grid->right && qr >= grid->top && qr <= grid->bottom))
        continue;
      const int n = nodeGridCell(qr, grid->top, grid->perRow) * NODE_GRID +
                    nodeGridCell(qc, grid->left, grid->perColumn);
      for (int e = grid->first[n]; e < grid->first[n + 1]; ++e) {
        const int j = grid->node[e];
        if ((drawn[j >> 6] >> (j & 63) & 1) == 0 &&
            figureMayReach<F>(k.blocks, block, j, pc, pr, near)) {
          drawOnce(j);
          if (pixelDecided(c, r)) break;
        }
      }
    }
    skipDrawingOperations((BLOCK_NODES - drawnCount) * operations);
    return;
  }
  for (int i = 0; i < few; ++i) {
    const Pixel c = column[i], r = row[i];
    if (pixelDecided(c, r)) continue;
    const double pc = static_cast<double>(c), pr = static_cast<double>(r);
    int stack[BRANCH_COUNT * BLOCK_DEPTH + 4];
    int top = 0;
    for (int branch = 1; branch <= BRANCH_COUNT; ++branch) stack[top++] = childOf(-1, branch);
    record.spent += BRANCH_COUNT;
    while (top > 0) {
      const int j = stack[--top];
      if (repeatsLaterSibling(b, j) || !block.extentHolds(j, pc, pr)) continue;
      if ((drawn[j >> 6] >> (j & 63) & 1) == 0 &&
          figureMayReach<F>(k.blocks, block, j, pc, pr, near)) {
        drawOnce(j);
        if (pixelDecided(c, r)) break;
      }
      if (BLOCK_SHAPE.size[j] > 1) {
        for (int branch = 1; branch <= BRANCH_COUNT; ++branch)
          stack[top++] = BLOCK_SHAPE.child[j][branch];
        record.spent += BRANCH_COUNT;
      }
    }
  }
  skipDrawingOperations((BLOCK_NODES - drawnCount) * operations);
}

// Boxes are told decided by their outline in a few lookups, and branches, single lines, hardly
// repeat their shapes: the figures of the others are looked up in reach maps.
template <FigureKind F>
inline constexpr bool REACH_MAPPED = F != FIGURE_SQUARE&& F != FIGURE_BRANCH;

// The record of subtrees drawn: the slot for a heading's direction, a depth in the block, a root
// pixel and a picture, and the tag that tells the entries of others (but for a few) unread.
inline std::uint32_t subtreeSlot(int direction, int depth, double qc, double qr,
                                 std::uint32_t generation, std::uint32_t& tag) {
  const auto c = static_cast<std::uint64_t>(floorPixel(qc));
  const auto r = static_cast<std::uint64_t>(floorPixel(qr));
  const auto d = static_cast<std::uint64_t>(static_cast<std::uint32_t>(direction)) << 3 |
                 static_cast<std::uint64_t>(depth);
  const std::uint64_t h =
      (((d * 0x9E3779B97F4A7C15u ^ c) * 0xC2B2AE3D27D4EB4Fu ^ r) * 0x9E3779B97F4A7C15u ^
       generation) *
      0xC2B2AE3D27D4EB4Fu;
  tag = static_cast<std::uint32_t>(h) | 1;
  return static_cast<std::uint32_t>(h >> 40) & (DrawnSubtrees::SLOTS - 1);
}

// Subtrees are looked up at least this many times in a picture before they are told not to pay.
constexpr std::uint32_t SUBTREES_TRIED = 4096;

// A subtree's nodes, a bit each.
static_assert(1 + blockNodes(BLOCK_DEPTH - SUBTREE_DEPTH) <= 64);

// The directions of headings are told apart in steps of 1 / SUBTREE_DIRECTIONS radians. Those
// of the same step but for their last bits have the same subtrees within a hair; others that
// share a step are told apart node by node (subtreeDeviation).
constexpr double SUBTREE_DIRECTIONS = 0x1p14;

// The estimates compared for subtrees are double sums below 2^27 pixels, each within 2^-26 of
// its exact value, and so are those of a figure's sides from them: this more covers them all.
constexpr double SUBTREE_ROUNDING = 3e-7;

// How far the estimates of a recorded subtree lie from their whole numbers (those decideFigure
// rounds, for every node of it): the farthest per axis, but for the nodes with one that decides
// its pixel by 1e-3 or less, which are listed.
template <FigureKind F>
[[gnu::noinline]] void measureSubtree(const BlockPlan& plan, DrawnSubtrees::Entry& e) {
  const BlockOffsets& b = *e.offsets;
  const int j = e.node;
  const double decidesC = e.nearC - 1e-3, decidesR = e.nearR - 1e-3;
  double farC = 0, farR = 0;
  std::uint64_t undecided = 0;
  for (int n = j; n < j + BLOCK_SHAPE.size[j]; ++n) {
    const int p = BLOCK_SHAPE.parent[n];
    double dc, dr;
    figureDistances<F>(plan, BLOCK_SHAPE.depth[n], e.q0c + b.column[n], e.q0r + b.row[n],
                       p < 0 ? e.q0c : e.q0c + b.column[p], p < 0 ? e.q0r : e.q0r + b.row[p], dc,
                       dr);
    if (dc < decidesC && dr < decidesR)
      farC = std::max(farC, dc), farR = std::max(farR, dr);
    else
      undecided |= std::uint64_t{1} << (n - j);
  }
  e.measured = true;
  e.farC = farC, e.farR = farR;
  e.undecided = undecided;
}

// The largest difference between a + x[i] and b + y[i] for i below n, or `d` if larger (with a
// and b 0, between x[i] and y[i]).
inline double largestDifference(const double* x, const double* y, int n, double d, double a = 0,
                                double b = 0) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b);
  __m128d m = _mm_set1_pd(d);
  for (; i + 2 <= n; i += 2)
    m = _mm_max_pd(m, _mm_andnot_pd(sign, _mm_sub_pd(_mm_add_pd(va, _mm_loadu_pd(x + i)),
                                                     _mm_add_pd(vb, _mm_loadu_pd(y + i)))));
  d = std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
#endif
  for (; i < n; ++i) d = std::max(d, std::fabs((a + x[i]) - (b + y[i])));
  return d;
}

// The largest difference, per axis, of the estimates of the subtree below node j of block b
// (root estimates q0c, q0r) from those of the subtree below node `from` of block o (p0c, p0r),
// node by node in walk order; for a branch also of the other ends of their roots' lines. The
// blocks lie apart, so the estimates are compared, not the offsets.
template <FigureKind F>
inline void subtreeDeviation(const BlockOffsets& b, int j, double q0c, double q0r,
                             const BlockOffsets& o, int from, double p0c, double p0r, double& dc,
                             double& dr) {
  const int size = BLOCK_SHAPE.size[j];
  dc = largestDifference(b.column + j, o.column + from, size, 0, q0c, p0c);
  dr = largestDifference(b.row + j, o.row + from, size, 0, q0r, p0r);
  if constexpr (F == FIGURE_BRANCH) {
    const int p = BLOCK_SHAPE.parent[j], q = BLOCK_SHAPE.parent[from];
    dc = std::max(dc,
                  std::fabs((p < 0 ? q0c : q0c + b.column[p]) - (q < 0 ? p0c : p0c + o.column[q])));
    dr = std::max(dr, std::fabs((p < 0 ? q0r : q0r + b.row[p]) - (q < 0 ? p0r : p0r + o.row[q])));
  }
}

// Whether subtrees are looked up in this block: where the record of figures drawn finds many
// (as it widens), that is on a lattice, unless fewer than one in 16 of the first SUBTREES_TRIED
// looked up, or of all since, were found. (Most lattices find a third to three quarters of them;
// a few find none, and lose a twentieth of their time looking.) Subtrees are recorded only where
// they are looked up, so a picture that stops looking does not start again.
inline bool subtreesRepeat(const DrawnFigures& drawn) {
  return drawn.findsMany() && (drawn.subtreesLookedUp < SUBTREES_TRIED ||
                               16 * drawn.subtreesFound >= drawn.subtreesLookedUp);
}

// Whether the subtree below node j (SUBTREE_DEPTH below the root) of a block walked backwards
// has the pixels of one this thread drew before (DrawnSubtrees), every one of them decided but
// for those of its nodes listed in `undecided` (bit i for node j + i). Otherwise it is recorded,
// to be drawn next, unless the entry holds a subtree that may be found yet.
template <FigureKind F>
[[gnu::noinline]] bool subtreeDrawnBefore(const BlockPlan& plan, const PlacedBlock& block, int j,
                                          BlockWork& work, std::uint64_t& undecided) {
  const BlockOffsets& b = *block.offsets;
  const double qc = block.q0c + b.column[j], qr = block.q0r + b.row[j];
  const int direction = renderer.blocks.headingDirection[b.id[j]];
  const std::uint32_t generation = work.drawn.current;
  std::uint32_t tag;
  DrawnSubtrees& subtrees = work.subtrees;
  const std::uint32_t slot = subtreeSlot(direction, SUBTREE_DEPTH, qc, qr, generation, tag);
  DrawnSubtrees::Entry& e = subtrees.entry[slot];
  ++work.drawn.subtreesLookedUp;
  if (subtrees.tag[slot] == tag && e.generation == generation && e.direction == direction) {
    if (!e.measured) measureSubtree<F>(plan, e);
    const BlockOffsets& o = *e.offsets;
    // The roots first: most subtrees that are not found lie too far from the recorded one.
    if (std::fabs(qc - (e.q0c + o.column[e.node])) + e.farC + SUBTREE_ROUNDING < block.nearC &&
        std::fabs(qr - (e.q0r + o.row[e.node])) + e.farR + SUBTREE_ROUNDING < block.nearR) {
      double dc, dr;
      subtreeDeviation<F>(b, j, block.q0c, block.q0r, o, e.node, e.q0c, e.q0r, dc, dr);
      if (dc + e.farC + SUBTREE_ROUNDING < block.nearC &&
          dr + e.farR + SUBTREE_ROUNDING < block.nearR) {
        ++work.drawn.subtreesFound;
        undecided = e.undecided;
        return true;
      }
    }
    return false;
  }
  subtrees.tag[slot] = tag;
  e.generation = generation, e.direction = direction, e.node = static_cast<std::int16_t>(j);
  e.measured = false;
  e.offsets = &b;
  e.q0c = block.q0c, e.q0r = block.q0r;
  e.nearC = block.nearC, e.nearR = block.nearR;
  return false;
}

// The nodes of a block drawn backwards where many pixels are left: a subtree is skipped whole
// where a later sibling has its heading, where it lies off the screen (or beyond the thread's
// rows) and where every pixel it can touch is decided; where TWINS, the figures and subtrees of
// near twins drawn before are passed over, and where SUBTREES, the subtrees found drawn before
// (DrawnSubtrees).
template <FigureKind F, bool TWINS, bool SUBTREES>
inline void drawBlockNodesBackwards(const WalkConstants& k, const PlacedBlock& block,
                                    BlockWork& work) {
  const BlockOffsets& b = *block.offsets;
  const int colour = block.colour;
  constexpr int operations = figureOperations<F>();
  const Pixel firstRow = work.firstRow, lastRow = work.lastRow;
  // The nodes still to do, the next on top; a node is `expanded` once its children are above it.
  struct Pending {
    int node;
    bool expanded;
  };
  Pending stack[BRANCH_COUNT * BLOCK_DEPTH + 4];
  int top = 0;
  for (int branch = 1; branch <= BRANCH_COUNT; ++branch)
    stack[top++] = {childOf(-1, branch), false};
  while (top > 0) {
    const Pending item = stack[--top];
    const int j = item.node;
    if (const int size = BLOCK_SHAPE.size[j]; !item.expanded) {
      if (repeatsLaterSibling(b, j)) {
        skipDrawingOperations(size * operations);
        continue;
      }
      if (size > 1) {
        if (TWINS && twinSubtreeDrawn(k.blocks, b, j, size, work.chain)) {
          work.drawn.found += static_cast<std::uint32_t>(size);
          work.drawn.twinsPassed += static_cast<std::uint32_t>(size);
          skipDrawingOperations(size * operations);
          continue;
        }
        Pixel c1, c2, r1, r2;
        block.extent(j, c1, c2, r1, r2);
        if (outsideRows(c1, c2, r1, r2, firstRow, lastRow)) {
          // Every pixel of it lies off the screen, or in the other thread's rows.
          skipDrawingOperations(size * operations);
        } else if (c1 == c2 && r1 == r2) {
          drawPixelDot(c1, r1, colour, size * operations);  // every figure of it in one pixel
        } else if (std::uint64_t undecided;
                   SUBTREES && BLOCK_SHAPE.depth[j] == SUBTREE_DEPTH &&
                   subtreeDrawnBefore<F>(k.blocks, block, j, work, undecided)) {
          // Its figures have the pixels of the subtree found but for those near a pixel edge.
          int drawn = 0;
          for (; undecided != 0; undecided &= undecided - 1, ++drawn)
            drawPlacedNode<F, F != FIGURE_SQUARE, REACH_MAPPED<F>, TWINS>(
                k, block, j + std::countr_zero(undecided), work);
          work.drawn.found += static_cast<std::uint32_t>(size - drawn);
          skipDrawingOperations((size - drawn) * operations);
        } else if (pixelsDecided(c1, r1, c2, r2)) {
          // Looking at the decided pixels costs a few lookups per tile row (whole tiles by their
          // bits), far less than drawing the subtree: every pixel it can touch is decided.
          skipDrawingOperations(size * operations);
        } else {
          stack[top++] = {j, true};
          for (int branch = 1; branch <= BRANCH_COUNT; ++branch)
            stack[top++] = {BLOCK_SHAPE.child[j][branch], false};
        }
        continue;
      }
    }
    // A node after its children, or a leaf (its own drawing rejects it off the screen). A box
    // is told decided by its outline sooner than by its stamp.
    if (TWINS && twinDrawn(k.blocks, b, j, work.chain)) {
      ++work.drawn.found;
      ++work.drawn.twinsPassed;
      skipDrawingOperations(operations);
      continue;
    }
    drawPlacedNode<F, F != FIGURE_SQUARE, REACH_MAPPED<F>, TWINS>(k, block, j, work);
  }
}

template <FigureKind F>
[[gnu::noinline, gnu::flatten]] void drawBlockNodesBackwardsWithTwins(const WalkConstants& k,
                                                                      const PlacedBlock& block,
                                                                      BlockWork& work) {
  if (subtreesRepeat(work.drawn))
    drawBlockNodesBackwards<F, true, true>(k, block, work);
  else
    drawBlockNodesBackwards<F, true, false>(k, block, work);
}

// Out of line, so that the blocks of the pictures where subtrees do not repeat are drawn by the
// same code as without them.
template <FigureKind F>
[[gnu::noinline, gnu::flatten]] void drawBlockNodesBackwardsAmongSubtrees(const WalkConstants& k,
                                                                          const PlacedBlock& block,
                                                                          BlockWork& work) {
  drawBlockNodesBackwards<F, false, true>(k, block, work);
}

}  // namespace

template <FigureKind F>
bool drawBlockBackwards(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
                        const int* pathId) {
  PlacedBlock block;
  if (!placeBlock(v, k, level, cursor, pathId, block)) return false;
  const BlockOffsets& b = *block.offsets;
  BlockWork& work = renderer.blockWork[v.thread];
  work.drawn.widen();
  beginChain(work.chain);
  // A block with the pixels of one drawn before (in any colour: every pixel that one reached is
  // decided) reaches no pixel that is not decided but by its few nodes near a pixel edge.
  if (drawnBefore<F>(k, block, work)) return true;
  ++work.drawn.blocksDrawn;
  const std::int32_t *fewColumns, *fewRows;
  const int few = undecidedPixels(fewColumns, fewRows);
  if (few >= 0) {
    // With a node grid whose boxes are widened by more than this block's estimates need, every
    // pixel listed is looked for on its own among the nodes of its cell.
    const std::ptrdiff_t slot = block.offsets - renderer.blocks.offsets;
    NodeGridRecord& record = nodeGridRecord(slot, work);
    const NodeGrid* grid = readyNodeGrid<F>(k.blocks, b, record, work.grid[slot]);
    if (grid && (block.widenC >= NODE_GRID_WIDEN - 1e-3 || block.widenR >= NODE_GRID_WIDEN - 1e-3))
      grid = nullptr;
    if (few <= PIXEL_BY_PIXEL || grid) {
      drawBlockPixelByPixel<F>(k, block, work, grid, record, few, fewColumns, fewRows);
      return true;
    }
    // Without a grid, a box is told decided by its outline (two rows, two columns) in a few
    // lookups, for less than narrowing sets of pixels per subtree costs: with more pixels left,
    // boxes are drawn as where many are.
    if (F != FIGURE_SQUARE) {
      drawBlockAmongFew<F>(k, block, work, record, few, fewColumns, fewRows);
      return true;
    }
  }
  if constexpr (REACH_MAPPED<F>) work.reach.refresh();
  if (b.twins)
    drawBlockNodesBackwardsWithTwins<F>(k, block, work);
  else if (subtreesRepeat(work.drawn))
    drawBlockNodesBackwardsAmongSubtrees<F>(k, block, work);
  else
    drawBlockNodesBackwards<F, false, false>(k, block, work);
  return true;
}

namespace {

// Where fewer of a block's smallest subtrees than this lie within a pixel's width and height,
// its points are spread.
constexpr int SPREAD_BELOW = 8;

// Whether the points of a block are spread, and the lists of their nodes (BlockOffsets).
void planSpread(BlockOffsets& b) {
  int small = 0;
  for (int j = 0; j < BLOCK_NODES && small < SPREAD_BELOW; ++j)
    if (BLOCK_SHAPE.depth[j] == BLOCK_DEPTH - 1 && b.rightmost[j] - b.leftmost[j] < 1 &&
        b.bottommost[j] - b.topmost[j] < 1)
      ++small;
  b.spread = small < SPREAD_BELOW;
  if (!b.spread) return;
  int count = 0, s = 0;
  for (int j = 0; j < BLOCK_NODES; ++j) {
    if (BLOCK_SHAPE.depth[j] != 2) continue;
    b.spreadFrom[s++] = static_cast<std::int16_t>(count);
    b.spreadNode[count++] = static_cast<std::int16_t>(j);
    for (int n = j + 1; n < j + BLOCK_SHAPE.size[j];) {
      const int size = BLOCK_SHAPE.size[n];
      if (repeatsEarlierSibling(b, n)) {
        n += size;  // the same nodes as an earlier sibling's subtree
        continue;
      }
      b.spreadNode[count++] = static_cast<std::int16_t>(n++);
    }
  }
  b.spreadFrom[s] = static_cast<std::int16_t>(count);
  for (int n = 0; n < count; ++n) {
    b.spreadOffset[n][0] = b.column[b.spreadNode[n]];
    b.spreadOffset[n][1] = b.row[b.spreadNode[n]];
  }
}

// Branches whose turns lie nearer than this (in radians, after whole turns) but differ have
// near twins; where two twins lie further apart than TWIN_DEVIATION pixels, a block's are not
// used.
constexpr double TWIN_ANGLE = 1e-5;
constexpr double TWIN_DEVIATION = 1e-3;
// The double evaluation of two estimates from one root adds well under this to the distance of
// their offsets (the estimates lie below 2^27 pixels).
constexpr double TWIN_ROUNDING = 1e-6;

// Per pair of branches, whether their turns are near but not the same, or the same.
struct TwinBranches {
  bool near[BRANCH_COUNT + 1][BRANCH_COUNT + 1] = {};
  bool same[BRANCH_COUNT + 1][BRANCH_COUNT + 1] = {};
  bool any = false;
};

TwinBranches twinBranches() {
  constexpr double TURN = 6.283185307179586;
  const float* turn = state.branchTable.turn;
  TwinBranches t;
  for (int a = 1; a <= BRANCH_COUNT; ++a)
    for (int c = 1; c <= BRANCH_COUNT; ++c) {
      if (a == c) continue;
      t.same[a][c] = turn[a] == turn[c];  // 0 and -0 too: the same headings
      if (!t.same[a][c] &&
          std::fabs(std::remainder(static_cast<double>(turn[a]) - turn[c], TURN)) < TWIN_ANGLE)
        t.near[a][c] = t.any = true;
    }
  return t;
}

// The near twins of every block node (BlockPlan::twin): the twin is in the subtree of the
// nearest later sibling (of the node itself or of its nearest ancestor that has one) whose
// branch turns nearly as its own, at the same place. A sibling whose branch turns as a later one
// repeats that one's subtree and is not drawn, so it is passed over.
void planTwinNodes(BlockPlan& plan, const TwinBranches& near) {
  if (!near.any) return;  // no block has twins (BlockOffsets::twins): the tables are not read
  const auto repeats = [&](int branch) {
    for (int other = branch + 1; other <= BRANCH_COUNT; ++other)
      if (near.same[branch][other]) return true;
    return false;
  };
  for (int j = 0; j < BLOCK_NODES; ++j) {
    int twin = -1;
    for (int a = j; a >= 0 && twin < 0; a = BLOCK_SHAPE.parent[a]) {
      const int branch = BLOCK_SHAPE.branch[a];
      for (int other = branch + 1; other <= BRANCH_COUNT; ++other)
        if (near.near[branch][other] && !repeats(other)) {
          twin = childOf(BLOCK_SHAPE.parent[a], other) + (j - a);
          break;
        }
    }
    plan.twin[j] = static_cast<std::int16_t>(twin);
  }
  // A subtree is passed over where every node of its twin's has its margins.
  for (int j = 0; j < BLOCK_NODES; ++j) plan.twinned[j] = false;
  for (int j = 0; j < BLOCK_NODES; ++j)
    for (int i = 0, t = plan.twin[j]; t >= 0 && i < BLOCK_SHAPE.size[j]; ++i)
      plan.twinned[t + i] = true;
}

// How far the nodes of twin subtrees lie apart in b: over every pair of sibling subtrees whose
// branches turn nearly alike, node by node (for a branch, its parent is a node of the same
// subtrees but for the subtree's root, whose parent the two share).
void planTwinDistance(BlockOffsets& b, const TwinBranches& near) {
  double c = 0, r = 0;
  bool any = false;
  for (int a = 0; a < BLOCK_NODES; ++a) {
    const int branch = BLOCK_SHAPE.branch[a], size = BLOCK_SHAPE.size[a];
    for (int other = branch + 1; other <= BRANCH_COUNT; ++other) {
      if (!near.near[branch][other]) continue;
      const int s = childOf(BLOCK_SHAPE.parent[a], other);
      if (b.id[a] == b.id[s]) continue;  // one repeats the other's heading: not drawn twice
      c = largestDifference(b.column + a, b.column + s, size, c);
      r = largestDifference(b.row + a, b.row + s, size, r);
      any = true;
    }
  }
  // Rounded up: a little more than the distance, never less.
  b.twinColumns = c * (1 + 1e-6) + TWIN_ROUNDING;
  b.twinRows = r * (1 + 1e-6) + TWIN_ROUNDING;
  b.twins = any && c < TWIN_DEVIATION && r < TWIN_DEVIATION;
}

// Root headings nearer than this (in radians, after whole turns) are compared for families.
constexpr double FAMILY_ANGLE = 1e-5;
// Offsets further apart than this (in pixels) are not of one family.
constexpr double FAMILY_DEVIATION = 1e-4;

// The largest differences between the columns and between the rows of two offsets.
inline void offsetDeviation(const BlockOffsets& a, const BlockOffsets& b, double& dc, double& dr) {
  dc = largestDifference(a.column, b.column, BLOCK_NODES, 0);
  dr = largestDifference(a.row, b.row, BLOCK_NODES, 0);
}

// Sorts the offsets of the pool's first `count` slots into families (BlockOffsets::family): by
// the angle of their root heading within a turn, each compared with the first of its family.
void planFamilies(BlockPool& pool, int count) {
  const HeadingCache& cache = renderer.headingCache;
  constexpr double TURN = 6.283185307179586;
  SlotAngle* const order = pool.byAngle;
  for (int i = 0; i < count; ++i) {
    BlockOffsets& b = pool.offsets[i];
    b.family = i, b.deviationC = b.deviationR = 0;
    order[i] = {std::remainder(static_cast<double>(cache.heading[b.root]), TURN), i};
  }
  std::sort(order, order + count,
            [](const SlotAngle& a, const SlotAngle& b) { return a.angle < b.angle; });
  for (int first = 0, i = 1; i < count; ++i) {
    BlockOffsets& b = pool.offsets[order[i].slot];
    const BlockOffsets& leader = pool.offsets[order[first].slot];
    double dc = 0, dr = 0;
    if (order[i].angle - order[first].angle < FAMILY_ANGLE &&
        std::memcmp(b.repeats, leader.repeats, sizeof b.repeats) == 0)
      offsetDeviation(b, leader, dc, dr);
    else
      dc = dr = FAMILY_DEVIATION;
    if (dc < FAMILY_DEVIATION && dr < FAMILY_DEVIATION) {
      b.family = leader.family, b.deviationC = dc, b.deviationR = dr;
    } else {
      first = i;
    }
  }
}

}  // namespace

bool branchesTurnAlike() {
  const TwinBranches t = twinBranches();
  for (int a = 1; a <= BRANCH_COUNT; ++a)
    for (int c = a + 1; c <= BRANCH_COUNT; ++c)
      if (!t.near[a][c] && !t.same[a][c]) return false;
  return true;
}

template <FigureKind F>
void planBlocks(WalkConstants& k, int level) {
  BlockPlan& plan = k.blocks;
  plan.level = 0;
  if (level < 1 || !pixelMapping(plan.mapping)) return;
  const PixelAxis& column = plan.mapping.column;
  const PixelAxis& row = plan.mapping.row;
  // Every coordinate of the block's figures is within `reach` of the root's and at most
  // `figure` past it in size.
  long double reach = 0;
  double figure = 0;
  for (int d = 1; d <= BLOCK_DEPTH; ++d) {
    const int l = level + d;
    reach += std::fabs(static_cast<long double>(state.levelTable.step[l]));
    const FigureReach r = figureReach<F>(k.size[l], k.triangle[l]);
    figure =
        std::max({figure, std::fabs(static_cast<double>(r.across)),
                  std::fabs(static_cast<double>(r.up)), std::fabs(static_cast<double>(r.down))});
    plan.across[d] = r.across * column.scale;
    plan.up[d] = r.up * row.scale;
    plan.down[d] = r.down * row.scale;
    plan.radius[d] = F == FIGURE_CIRCLE ? circlePixelRadius(k.size[l]) : 0;
    // A circle's pixels lie within its pixel radius of the centre's.
    if (F == FIGURE_CIRCLE) plan.across[d] = plan.up[d] = plan.down[d] = plan.radius[d];
    plan.outline[d] = figureOutline<F>(plan.across[d], plan.up[d], plan.down[d],
                                       static_cast<double>(plan.radius[d]));
  }
  // Each of the chain's roundings and the figure's own is within 2^-24 of the value rounded;
  // the double evaluation of the estimates adds well under 1e-6 pixels while they stay below
  // 2^26 pixels. A denormal rounding adds at most 2^-150 each.
  const double magnitude = static_cast<double>(reach) * 1.0001 + figure;
  const double relative = (BLOCK_DEPTH + 1) * 0x1p-24 * 1.01;
  const double absolute = relative * magnitude + 0x1p-140;
  const double columnScale = std::fabs(column.scale), rowScale = std::fabs(row.scale);
  if (!(magnitude * columnScale < 0x1p25 && magnitude * rowScale < 0x1p25)) return;
  plan.kColumn = relative * columnScale;
  plan.cColumn = absolute * columnScale + 1e-6;
  plan.kRow = relative * rowScale;
  plan.cRow = absolute * rowScale + 1e-6;

  BlockPool& pool = renderer.blocks;
  if (++pool.picture == 0) ++pool.picture;
  const HeadingCache& cache = renderer.headingCache;
  const long double toColumn = column.scale, toRow = row.scale;
  // Near twins are passed over only where the picture is walked backwards.
  TwinBranches twins;
  if (k.backwards) twins = twinBranches();
  planTwinNodes(plan, twins);
  for (int i = 0; i < pool.rootCount; ++i) {
    const int root = pool.roots[i];
    pool.slot[root] = i < pool.size ? i : -1;
    if (i >= pool.size) continue;
    BlockOffsets& b = pool.offsets[i];
    b.root = root;
    b.builtFor = pool.picture;
    long double x[BLOCK_NODES], y[BLOCK_NODES];
    for (int j = 0; j < BLOCK_NODES; ++j) {
      const int p = BLOCK_SHAPE.parent[j];
      const int parentId = p < 0 ? root : b.id[p];
      const int id = cache.next[parentId][BLOCK_SHAPE.branch[j]];
      b.id[j] = id;
      const NodeOffset& o = cache.offset[id][level + BLOCK_SHAPE.depth[j]];
      x[j] = (p < 0 ? 0 : x[p]) + (static_cast<long double>(o.xHigh) + o.xLow);
      y[j] = (p < 0 ? 0 : y[p]) + (static_cast<long double>(o.yHigh) + o.yLow);
      b.column[j] = static_cast<double>(x[j] * toColumn);
      b.row[j] = static_cast<double>(-y[j] * toRow);
    }
    for (int j = 0; j < BLOCK_NODES; ++j) {
      b.repeats[j] = 0;
      for (int other = 1; other <= BRANCH_COUNT; ++other)
        if (other != BLOCK_SHAPE.branch[j] &&
            b.id[childOf(BLOCK_SHAPE.parent[j], other)] == b.id[j])
          b.repeats[j] |= other < BLOCK_SHAPE.branch[j] ? REPEATS_EARLIER : REPEATS_LATER;
    }
    // The extents, from the deepest nodes up.
    for (int j = 0; j < BLOCK_NODES; ++j)
      nodeFigureBox<F>(plan, b, j, b.leftmost[j], b.rightmost[j], b.topmost[j], b.bottommost[j]);
    for (int j = BLOCK_NODES - 1; j >= 0; --j) {
      const int p = BLOCK_SHAPE.parent[j];
      if (p < 0) continue;
      b.leftmost[p] = std::min(b.leftmost[p], b.leftmost[j]);
      b.rightmost[p] = std::max(b.rightmost[p], b.rightmost[j]);
      b.topmost[p] = std::min(b.topmost[p], b.topmost[j]);
      b.bottommost[p] = std::max(b.bottommost[p], b.bottommost[j]);
    }
    if constexpr (F == FIGURE_POINT) planSpread(b);
    b.twins = false;
    if (twins.any) planTwinDistance(b, twins);
  }
  planFamilies(pool, std::min(pool.rootCount, pool.size));
  if (k.backwards) {
    constexpr double TURN = 6.283185307179586;
    const double steps = renderer.oneDirection ? 0 : SUBTREE_DIRECTIONS;
    for (int id = 0; id < cache.count; ++id)
      pool.headingDirection[id] = static_cast<int>(
          std::lround(std::remainder(static_cast<double>(cache.heading[id]), TURN) * steps));
  }
  plan.level = level;
}

#define FAST_RENDERER_BLOCKS(F)                                                                   \
  template void planBlocks<F>(WalkConstants&, int);                                               \
  template bool drawBlock<F>(const WalkView&, const WalkConstants&, int, const int*, const int*); \
  template bool drawBlockBackwards<F>(const WalkView&, const WalkConstants&, int, const int*,     \
                                      const int*);
FAST_RENDERER_BLOCKS(FIGURE_CIRCLE)
FAST_RENDERER_BLOCKS(FIGURE_TRIANGLE_UP)
FAST_RENDERER_BLOCKS(FIGURE_SQUARE)
FAST_RENDERER_BLOCKS(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_BLOCKS(FIGURE_CROSS)
FAST_RENDERER_BLOCKS(FIGURE_BRANCH)
FAST_RENDERER_BLOCKS(FIGURE_POINT)
FAST_RENDERER_BLOCKS(FIGURE_RHOMBUS)
