// tree_walk.cpp - the level table and the depth-first walk over the three-branch tree.
//
// The walk keeps one branch cursor per level and the current path in NodeTable: no recursion,
// no allocation. Each node's cosine and sine come from the heading cache, which holds exactly
// the long double values cos(PI * 0.5 + heading) and sin(PI * 0.5 + heading) would give, so the
// stored coordinates are the same as computing them per node.
//
// A deep picture is drawn by two threads: this one walks from the root up to the level-3 node
// on branches 2, 2, 2 (about half the nodes); a worker walks from there to the end and draws
// into the screen's overlay, which is merged over the frame. Only the order in which figures
// touch a pixel decides its colour, and every figure of the later part comes after every figure
// of the earlier part, so the merged frame is the one a single walk draws.
//
// The deepest four levels are drawn through blocks (below): the same figures, pixel for pixel,
// settled from precomputed offsets wherever an error bound decides their pixels. The walk's
// path table and CurrentNode end as after the walk, as its last subtree is walked node by node.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "explorer.h"
#include "figures.h"

void rebuildLevelTable() {
  LevelTable& t = state.levelTable;
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    t.size[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) * state.settings.CONTR);
    t.step[l] = static_cast<float>(static_cast<long double>(t.size[l - 1]) + t.size[l]);
  }
}

namespace {

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::uint32_t bitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A child's coordinate: parent + cos * step, evaluated in long double and stored as a float.
// The product P = cos * step (long double) is held as high + low doubles, so P + parent is
// first evaluated in double. That double lies within a few units of its last place of the exact
// sum, and the long double sum closer still. A double rounds to float by its low 29 mantissa
// bits; unless those lie within 64 units of the halfway pattern, every value that near rounds to
// the same float, which is therefore the float of the long double evaluation. Otherwise (rare),
// and for sums too small to bound the error that way (below the entry's minimum exponent, near
// the float denormals, or past the float range), the sum is evaluated in long double.
inline float childCoordinate(double high, double low, std::int32_t minExponent, float parent) {
  const double sum = (high + parent) + low;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(sum);
  const std::uint32_t dropped = static_cast<std::uint32_t>(bits) & 0x1FFFFFFFu;
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  constexpr std::int32_t FLOAT_TOP_EXPONENT = 1023 + 127;
  if (dropped - (0x10000000u - 64) >= 128u && exponent >= minExponent &&
      exponent <= FLOAT_TOP_EXPONENT) [[likely]]
    return static_cast<float>(sum);
  const long double product = static_cast<long double>(high) + low;
  return static_cast<float>(product + parent);
}

// The smallest biased double exponent of a sum whose error stays within a few units of its last
// place: the sum must be at least 16 times the low part (else cancellation may have left little
// of it) and a normal float.
std::int32_t minimumExponent(double low) {
  const double floor = std::max(std::fabs(low) * 16, 0x1p-126);
  return static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(floor) >> 52) & 0x7FF) + 1;
}

// The products cos * step and sin * step of heading `id` for every level, from the heading's
// long double cosine and sine.
void fillOffsets(int id, long double cosine, long double sine) {
  HeadingCache& c = state.headingCache;
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    const long double step = state.levelTable.step[l];
    const long double px = cosine * step, py = sine * step;
    NodeOffset& o = c.offset[id][l];
    o.xHigh = static_cast<double>(px);
    o.xLow = static_cast<double>(px - o.xHigh);
    o.xMinExponent = minimumExponent(o.xLow);
    o.yHigh = static_cast<double>(py);
    o.yLow = static_cast<double>(py - o.yHigh);
    o.yMinExponent = minimumExponent(o.yLow);
  }
}

// The id of a heading value, added to the cache when new; -1 when the cache is full.
int internHeading(float heading) {
  HeadingCache& c = state.headingCache;
  std::uint32_t slot = (bitsOf(heading) * 2654435761u) & (HEADING_HASH_SIZE - 1);
  while (c.hash[slot] != 0) {
    int id = c.hash[slot] - 1;
    if (sameBits(c.heading[id], heading)) return id;
    slot = (slot + 1) & (HEADING_HASH_SIZE - 1);
  }
  if (c.count == HEADING_CAPACITY) return -1;
  int id = c.count++;
  c.hash[slot] = id + 1;
  c.heading[id] = heading;
  const long double angle = static_cast<long double>(state.PI) * 0.5L + heading;
  fillOffsets(id, std::cos(angle), std::sin(angle));
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.next[id][b] = -1;
  return id;
}

// Empties the cache when the turns, the steps or PI differ from those it was built for. The
// root's heading gets id 0.
void prepareHeadingCache() {
  HeadingCache& c = state.headingCache;
  bool same = c.count > 0 && sameBits(c.builtForPi, state.PI);
  for (int b = 0; b <= BRANCH_COUNT; ++b)
    same = same && sameBits(c.builtForTurn[b], state.branchTable.turn[b]);
  for (int l = 0; l <= MAX_LEVEL; ++l)
    same = same && sameBits(c.builtForStep[l], state.levelTable.step[l]);
  if (same) return;
  c.count = 0;
  std::memset(c.hash, 0, sizeof c.hash);
  for (int b = 0; b <= BRANCH_COUNT; ++b) c.builtForTurn[b] = state.branchTable.turn[b];
  for (int l = 0; l <= MAX_LEVEL; ++l) c.builtForStep[l] = state.levelTable.step[l];
  c.builtForPi = state.PI;
  internHeading(state.nodeTable.heading[0][0]);
}

// Resolves every heading transition the walk can take down to the deepest level, so that the
// walk itself only reads the cache (two threads share it). A transition left at -1 means the
// cache is full: such nodes are computed in long double directly.
int blockRoots[HEADING_CAPACITY];  // the distinct heading ids of the block level
int blockRootCount = 0;

void prefillHeadings(int deepest, int blockLevel) {
  HeadingCache& c = state.headingCache;
  ++c.prefillSerial;
  int count = 1;
  c.frontier[0][0] = 0;
  for (int l = 1; l <= deepest; ++l) {
    const int* from = c.frontier[(l - 1) & 1];
    int* to = c.frontier[l & 1];
    int next = 0;
    const std::uint32_t mark = c.prefillSerial * (MAX_LEVEL + 1) + l;
    for (int i = 0; i < count; ++i)
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        const int id = from[i];
        int& child = c.next[id][b];
        if (child < 0)
          child = internHeading(static_cast<float>(static_cast<long double>(c.heading[id]) +
                                                   state.branchTable.turn[b]));
        if (child >= 0 && c.seen[child] != mark) {
          c.seen[child] = mark;
          to[next++] = child;
        }
      }
    count = next;
    if (l == blockLevel) {
      std::copy(to, to + count, blockRoots);
      blockRootCount = count;
    }
  }
}

// The walk's view of its path: the record's own fields for the main walk, the worker's copies
// for the later part of a split picture.
struct WalkView {
  NodeTable& nodes;
  CurrentNode& node;
  float* branchCursor;
  float& currentLevel;
  bool worker;
};

// Blocks. Most nodes lie in the deepest levels, and there a node's pixels can be decided
// without its exact coordinates: below a block root at level L, every node of the next
// BLOCK_DEPTH levels lies at the root plus the sum of the long double offsets on its path, up to
// the float roundings of the chain (each within 2^-24 of the value rounded). The sums are kept
// per heading id of the root, already in pixels; a node whose every figure coordinate is then
// more than the bound away from a pixel edge is drawn with the pixel operations. Any other node
// gets its exact chain from the root, and its figure the pixels of its exact coordinates.
// Whole subtrees are settled at once where the bound allows: one that lies in one pixel sets
// that pixel, and one wholly off the screen, one that repeats its previous sibling and one whose
// every possible pixel has its colour already are only counted. Every figure of a block has one
// colour, which is what makes the last three exact.
constexpr int BLOCK_DEPTH = 5;
constexpr int blockNodes(int depth) {
  return depth == 0 ? 0 : BRANCH_COUNT * (1 + blockNodes(depth - 1));
}
constexpr int BLOCK_NODES = blockNodes(BLOCK_DEPTH);  // levels 1..BLOCK_DEPTH below the root
static_assert(BLOCK_NODES == 3 + 9 + 27 + 81 + 243);

// The nodes below a block root in walk order: depth below the root, branch and the index of
// the parent (-1 for the root).
struct BlockShape {
  int depth[BLOCK_NODES];
  int branch[BLOCK_NODES];
  int parent[BLOCK_NODES];
  int size[BLOCK_NODES];  // the node and its descendants, which follow it in walk order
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
  return shape;
}

constexpr BlockShape BLOCK_SHAPE = makeBlockShape();

using Pixel = std::int64_t;

// Per heading id of a block root: every node's offset from the root in pixels (columns, and rows
// as the row mapping of -y), and its heading id for the exact chain.
struct BlockOffsets {
  double column[BLOCK_NODES];
  double row[BLOCK_NODES];
  // The extent of all figures of the node's subtree (for a branch, with the line to the node's
  // parent), as offsets from the root in pixels.
  double leftmost[BLOCK_NODES], rightmost[BLOCK_NODES], topmost[BLOCK_NODES],
      bottommost[BLOCK_NODES];
  int id[BLOCK_NODES];
  std::uint32_t builtFor;  // the picture it was built for; usable only then
  int root;                // the heading id it was built for
};

// The offsets of the block roots' headings, in the order the heading cache met them; a picture
// with more distinct headings at its block level walks the others node by node.
constexpr int BLOCK_POOL = 1024;
BlockOffsets blockOffsets[BLOCK_POOL];
int blockSlot[HEADING_CAPACITY];  // where a heading's offsets are, if built for this picture
std::uint32_t blockPicture = 0;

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
};

// What stays the same for every node of one picture.
struct WalkConstants {
  int deepest;
  float size[MAX_LEVEL + 1];  // LevelTable.size[l] * SCALE
  TriangleSize triangle[MAX_LEVEL + 1];
  BlockPlan blocks;
};

// drawFigure for the node, with FIG already decided: the same calls.
template <int F>
inline void drawNode(const CurrentNode& node, const TriangleSize& triangle) {
  if constexpr (F >= 0)
    drawFigureOf<static_cast<FigureKind>(F)>(node, figureColour(node), triangle);
}

// Places the node at level l on branch b below its parent (the path entry at l - 1) and draws
// it: the heading, the position, the size and the colour index, as the walk defines them.
template <int F>
inline void placeNode(WalkView& v, const WalkConstants& k, int l, int b, int p, int* pathId) {
  const HeadingCache& cache = state.headingCache;
  NodeTable& nodes = v.nodes;
  CurrentNode& node = v.node;
  const float parentX = nodes.x[l - 1][p], parentY = nodes.y[l - 1][p];
  node.parentX = parentX;
  node.parentY = parentY;
  const int parentId = pathId[l - 1];
  const int id = parentId < 0 ? -1 : cache.next[parentId][b];
  pathId[l] = id;
  if (id >= 0) [[likely]] {
    nodes.heading[l][b] = cache.heading[id];
    const NodeOffset& o = cache.offset[id][l];
    node.x = childCoordinate(o.xHigh, o.xLow, o.xMinExponent, parentX);
    node.y = childCoordinate(o.yHigh, o.yLow, o.yMinExponent, parentY);
  } else {
    // The cache is full: this node and its subtree are computed in long double directly.
    const float heading = static_cast<float>(static_cast<long double>(nodes.heading[l - 1][p]) +
                                             state.branchTable.turn[b]);
    nodes.heading[l][b] = heading;
    const long double angle = static_cast<long double>(state.PI) * 0.5L + heading;
    const long double step = state.levelTable.step[l];
    node.x = static_cast<float>(std::cos(angle) * step + parentX);
    node.y = static_cast<float>(std::sin(angle) * step + parentY);
  }
  nodes.x[l][b] = node.x;
  nodes.y[l][b] = node.y;
  node.size = k.size[l];
  node.colourIndex = v.branchCursor[1];
  drawNode<F>(node, k.triangle[l]);
}

// The drawing operations of one figure.
template <int F>
constexpr int figureOperations() {
  if constexpr (F == FIGURE_TRIANGLE_UP || F == FIGURE_TRIANGLE_DOWN) return 3;
  if constexpr (F == FIGURE_CROSS) return 2;
  if constexpr (F == FIGURE_RHOMBUS) return 4;
  return 1;
}

// The figures the blocks of one drawing thread have drawn with pixel operations, by their
// pixels, since the colour last changed. Every figure drawn meanwhile has that colour, so a
// figure with the pixels of one drawn before sets no pixel that is not that colour already.
struct DrawnFigures {
  static constexpr int SLOTS = 4096;  // a power of two
  std::int32_t key[SLOTS][6];
  std::uint32_t generation[SLOTS];  // an entry holds only where it equals `current`
  std::uint32_t current;
  int colour;

  // Forgets every figure: the picture starts, or the colour changes.
  void forget(int newColour) {
    colour = newColour;
    if (++current == 0) {
      std::memset(generation, 0, sizeof generation);
      current = 1;
    }
  }

  // True when the figure was drawn before; otherwise remembers it (in place of another).
  bool seen(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
            std::int32_t f) {
    std::uint32_t h = static_cast<std::uint32_t>(a) * 0x9E3779B1u;
    for (std::int32_t v : {b, c, d, e, f}) h = (h ^ static_cast<std::uint32_t>(v)) * 0x9E3779B1u;
    const std::uint32_t slot = (h >> 20) & (SLOTS - 1);
    std::int32_t* k = key[slot];
    if (generation[slot] == current && k[0] == a && k[1] == b && k[2] == c && k[3] == d &&
        k[4] == e && k[5] == f)
      return true;
    generation[slot] = current;
    k[0] = a, k[1] = b, k[2] = c, k[3] = d, k[4] = e, k[5] = f;
    return false;
  }
};

// Figures with more coordinates than their centre.
template <int F>
constexpr bool hasExtent() {
  return F != FIGURE_POINT && F != FIGURE_CIRCLE && F != FIGURE_BRANCH;
}

// The pixels of one figure: its centre, x - d and x + d, the highest and the lowest y, and for a
// branch its parent's.
struct FigurePixels {
  Pixel c, r, left, right, top, bottom, parentC, parentR;
};

// The figure's pixels from its pixel estimates (qc, qr: column, and row of -y); false when one
// of them cannot be decided. A box needs no pixel of its centre, a triangle no row of it.
template <int F>
inline bool decideFigure(const BlockPlan& plan, int depth, double qc, double qr, double parentQc,
                         double parentQr, double slackC, double slackR, FigurePixels& p) {
  p = {};
  if (F != FIGURE_SQUARE && !pixelNear(qc, slackC, p.c)) return false;
  if (F != FIGURE_SQUARE && F != FIGURE_TRIANGLE_UP && F != FIGURE_TRIANGLE_DOWN &&
      !pixelNear(qr, slackR, p.r))
    return false;
  if constexpr (F == FIGURE_BRANCH) {
    return pixelNear(parentQc, slackC, p.parentC) && pixelNear(parentQr, slackR, p.parentR);
  } else if constexpr (hasExtent<F>()) {
    const double across = plan.across[depth];
    return pixelNear(qc - across, slackC, p.left) && pixelNear(qc + across, slackC, p.right) &&
           pixelNear(qr - plan.up[depth], slackR, p.top) &&
           pixelNear(qr + plan.down[depth], slackR, p.bottom);
  }
  return true;
}

// The same pixels from the node's exact coordinates and the figure's float coordinates
// (x - s, y + b, ...), mapped as the drawing operations map them; false for a NaN.
template <int F>
inline bool mapFigure(const CurrentNode& n, const TriangleSize& triangle, FigurePixels& p) {
  const float x = n.x, y = n.y, s = n.size;
  float across = s, up = s, down = s;
  if constexpr (F == FIGURE_TRIANGLE_UP) across = triangle.halfWidth, down = triangle.baseOffset;
  if constexpr (F == FIGURE_TRIANGLE_DOWN) across = triangle.halfWidth, up = triangle.baseOffset;
  const float left = x - across, right = x + across, top = y + up, bottom = y - down;
  if (std::isnan(x) || std::isnan(y) || std::isnan(left) || std::isnan(right) || std::isnan(top) ||
      std::isnan(bottom) || std::isnan(n.parentX) || std::isnan(n.parentY))
    return false;
  p = {pixelColumn(x), pixelRow(y),      pixelColumn(left),      pixelColumn(right),
       pixelRow(top),  pixelRow(bottom), pixelColumn(n.parentX), pixelRow(n.parentY)};
  // As decideFigure: what the figure does not use is 0.
  if (F == FIGURE_SQUARE) p.c = 0;
  if (F == FIGURE_SQUARE || F == FIGURE_TRIANGLE_UP || F == FIGURE_TRIANGLE_DOWN) p.r = 0;
  if (!hasExtent<F>()) p.left = p.right = p.top = p.bottom = 0;
  if (F != FIGURE_BRANCH) p.parentC = p.parentR = 0;
  return true;
}

// The figure with its pixels: the calls drawFigureOf makes, as pixel operations. A figure the
// block has drawn already is only counted.
template <int F>
inline void drawFigurePixels(const BlockPlan& plan, int depth, const FigurePixels& p, int colour,
                             DrawnFigures& drawn) {
  const Pixel c = p.c, r = p.r;
  const auto again = [&](Pixel a, Pixel b, Pixel e, Pixel f) {
    if (!drawn.seen(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r),
                    static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                    static_cast<std::int32_t>(e), static_cast<std::int32_t>(f)))
      return false;
    skipDrawingOperations(figureOperations<F>());
    return true;
  };
  if constexpr (F == FIGURE_POINT) {
    plotPixel(c, r, colour);
  } else if constexpr (F == FIGURE_CIRCLE) {
    if (!again(plan.radius[depth], 0, 0, 0)) drawPixelCircle(c, r, plan.radius[depth], colour);
  } else if constexpr (F == FIGURE_BRANCH) {
    if (!again(p.parentC, p.parentR, 0, 0)) drawPixelLine(p.parentC, p.parentR, c, r, colour);
  } else {
    const Pixel left = p.left, right = p.right, top = p.top, bottom = p.bottom;
    if (left == right && top == bottom) {
      // Pixels never decrease along an axis: the whole figure is one pixel.
      drawPixelDot(left, top, colour, figureOperations<F>());
    } else if (again(left, right, top, bottom)) {
    } else if constexpr (F == FIGURE_TRIANGLE_UP) {
      // (x, y + s), (x + a, y - b), (x - a, y - b)
      drawPixelLine(c, top, right, bottom, colour);
      drawPixelLine(right, bottom, left, bottom, colour);
      drawPixelLine(left, bottom, c, top, colour);
    } else if constexpr (F == FIGURE_TRIANGLE_DOWN) {
      // (x - a, y + b), (x + a, y + b), (x, y - s)
      drawPixelLine(left, top, right, top, colour);
      drawPixelLine(right, top, c, bottom, colour);
      drawPixelLine(c, bottom, left, top, colour);
    } else if constexpr (F == FIGURE_SQUARE) {
      drawPixelBox(left, bottom, right, top, colour);
    } else if constexpr (F == FIGURE_CROSS) {
      drawPixelLine(left, r, right, r, colour);
      drawPixelLine(c, bottom, c, top, colour);
    } else if constexpr (F == FIGURE_RHOMBUS) {
      drawPixelLine(left, r, c, top, colour);
      drawPixelLine(c, top, right, r, colour);
      drawPixelLine(right, r, c, bottom, colour);
      drawPixelLine(c, bottom, left, r, colour);
    }
  }
}

// Whole numbers at or below (floorPixel) and at or above (ceilPixel) v, for |v| < 2^62.
inline Pixel floorPixel(double v) {
  const auto whole = static_cast<Pixel>(v);
  return whole - (v < static_cast<double>(whole) ? 1 : 0);
}

inline Pixel ceilPixel(double v) {
  const auto whole = static_cast<Pixel>(v);
  return whole + (v > static_cast<double>(whole) ? 1 : 0);
}

// The exact coordinates of block nodes, as the walk computes them, kept while one block is
// drawn: a node's chain starts from the nearest ancestor already computed.
struct BlockChain {
  float x[BLOCK_NODES], y[BLOCK_NODES];
  std::uint32_t stamp[BLOCK_NODES];  // a node is known where its stamp is the block's
  std::uint32_t block;

  void begin() {
    if (++block == 0) {
      std::memset(stamp, 0, sizeof stamp);
      block = 1;
    }
  }
  bool known(int node) const { return stamp[node] == block; }
};

// What a drawing thread keeps while it draws blocks: one for the main walk, one for the
// worker's.
struct BlockWork {
  DrawnFigures drawn;
  BlockChain chain;
};
BlockWork blockWork[2];

// A block node whose pixels could not be decided: its exact chain from the block root, and its
// figure from the pixels of its exact coordinates (through drawFigureOf for a NaN).
template <int F>
[[gnu::noinline]] void drawBlockNodeExactly(const WalkConstants& k, const BlockOffsets& b,
                                            int rootLevel, float rootX, float rootY, int node,
                                            float colourIndex, int colour, BlockChain& chain,
                                            DrawnFigures& drawn) {
  const HeadingCache& cache = state.headingCache;
  int path[BLOCK_DEPTH];
  int count = 0;
  int e = node;
  for (; e >= 0 && !chain.known(e); e = BLOCK_SHAPE.parent[e]) path[count++] = e;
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
  FigurePixels pixels;
  if (mapFigure<F>(n, k.triangle[l], pixels))
    drawFigurePixels<F>(k.blocks, BLOCK_SHAPE.depth[node], pixels, colour, drawn);
  else
    drawNode<F>(n, k.triangle[l]);
}

// The subtree below the block root just placed at `level`, drawn through its block. False when
// it is to be walked instead: no block for its heading, a root too far off the screen, or the
// last subtree of the walk (which leaves the path table as the walk ends).
template <int F>
bool drawBlock(const WalkView& v, const WalkConstants& k, int level, const int* cursor,
               const int* pathId) {
  const int id = pathId[level];
  if (id < 0) return false;
  const int slot = blockSlot[id];
  if (slot < 0 || blockOffsets[slot].builtFor != blockPicture || blockOffsets[slot].root != id)
    return false;
  bool last = true;
  for (int l = 1; l <= level; ++l) last = last && cursor[l] == BRANCH_COUNT;
  if (last) return false;
  const BlockPlan& plan = k.blocks;
  const float rootX = v.nodes.x[level][cursor[level]], rootY = v.nodes.y[level][cursor[level]];
  const double q0c =
      (static_cast<double>(rootX) - plan.mapping.column.low) * plan.mapping.column.scale;
  const double q0r = (-static_cast<double>(rootY) - plan.mapping.row.low) * plan.mapping.row.scale;
  if (!(std::fabs(q0c) < 0x1p26 && std::fabs(q0r) < 0x1p26)) return false;
  const double slackC = plan.kColumn * std::fabs(rootX) + plan.cColumn;
  const double slackR = plan.kRow * std::fabs(rootY) + plan.cRow;
  const float colourIndex = v.branchCursor[1];
  const int colour = index(state.branchTable.colour[index(colourIndex)]);
  const BlockOffsets& b = blockOffsets[slot];
  const int operations = figureOperations<F>();
  // The pixels of a subtree's figures lie within its extent widened by this much, rounded.
  const double widenC = 0.5 + MAPPING_ERROR + slackC, widenR = 0.5 + MAPPING_ERROR + slackR;
  BlockWork& work = blockWork[v.worker ? 1 : 0];
  BlockChain& chain = work.chain;
  chain.begin();
  DrawnFigures& drawn = work.drawn;
  if (drawn.colour != colour) drawn.forget(colour);
  // The block's colour is the same for every figure: where a subtree repeats the one just drawn
  // (its root has its previous sibling's heading, so every figure is the same) it sets no pixel
  // that is not already that colour.
  if (level >= 2 && cursor[level] > 1 &&
      sameBits(v.nodes.heading[level][cursor[level] - 1], v.nodes.heading[level][cursor[level]])) {
    skipDrawingOperations(BLOCK_NODES * operations);
    return true;
  }
  for (int j = 0; j < BLOCK_NODES;) {
    const int size = BLOCK_SHAPE.size[j];
    if (BLOCK_SHAPE.branch[j] > 1 && b.id[j] == b.id[j - size]) {
      skipDrawingOperations(size * operations);  // the same subtree as the previous sibling's
      j += size;
      continue;
    }
    // Every pixel of the subtree's figures lies within columns c1..c2 and rows r1..r2.
    const Pixel c1 = ceilPixel(q0c + b.leftmost[j] - widenC);
    const Pixel c2 = floorPixel(q0c + b.rightmost[j] + widenC);
    const Pixel r1 = ceilPixel(q0r + b.topmost[j] - widenR);
    const Pixel r2 = floorPixel(q0r + b.bottommost[j] + widenR);
    if (c2 < 0 || c1 >= SCREEN_WIDTH || r2 < 0 || r1 >= SCREEN_HEIGHT) {
      skipDrawingOperations(size * operations);  // every pixel of it lies off the screen
      j += size;
      continue;
    }
    if (size > 1 && c1 == c2 && r1 == r2) {
      // Every figure of this subtree lies in one pixel: it is set once for all of them.
      drawPixelDot(c1, r1, colour, size * operations);
      j += size;
      continue;
    }
    // Looking at the pixels costs far less than drawing the subtree: checked where the area is at
    // most a few dozen pixels per drawing operation.
    const Pixel area = (std::min<Pixel>(c2, SCREEN_WIDTH - 1) - std::max<Pixel>(c1, 0) + 1) *
                       (std::min<Pixel>(r2, SCREEN_HEIGHT - 1) - std::max<Pixel>(r1, 0) + 1);
    if (size > 1 && area <= std::max(16, 64 * size * operations) &&
        pixelsAre(c1, r1, c2, r2, colour)) {
      // Every pixel the subtree can touch has the block's colour already.
      skipDrawingOperations(size * operations);
      j += size;
      continue;
    }
    const int p = BLOCK_SHAPE.parent[j];
    FigurePixels pixels;
    if (decideFigure<F>(plan, BLOCK_SHAPE.depth[j], q0c + b.column[j], q0r + b.row[j],
                        p < 0 ? q0c : q0c + b.column[p], p < 0 ? q0r : q0r + b.row[p], slackC,
                        slackR, pixels)) [[likely]]
      drawFigurePixels<F>(plan, BLOCK_SHAPE.depth[j], pixels, colour, drawn);
    else
      drawBlockNodeExactly<F>(k, b, level, rootX, rootY, j, colourIndex, colour, chain, drawn);
    ++j;
  }
  return true;
}

// Sets up blocks rooted at `level` for one picture: the figure offsets of the levels below in
// pixels, the slack of the estimates and every root heading's node offsets. Leaves the plan
// without blocks where the screen does not map pixels itself, or the tree is too large for the
// bound.
template <int F>
void planBlocks(WalkConstants& k, int level) {
  BlockPlan& plan = k.blocks;
  plan.level = 0;
  if (level < 1 || !pixelMapping(plan.mapping)) return;
  const PixelAxis& column = plan.mapping.column;
  const PixelAxis& row = plan.mapping.row;
  // Every coordinate of the block's figures is within `reach` of the root's and at most
  // `magnitude` past it in size.
  long double reach = 0;
  double figure = 0;
  for (int d = 1; d <= BLOCK_DEPTH; ++d) {
    const int l = level + d;
    reach += std::fabs(static_cast<long double>(state.levelTable.step[l]));
    const double s = k.size[l], a = k.triangle[l].halfWidth, b = k.triangle[l].baseOffset;
    figure = std::max({figure, std::fabs(s), std::fabs(a), std::fabs(b)});
    const bool triangle = F == FIGURE_TRIANGLE_UP || F == FIGURE_TRIANGLE_DOWN;
    plan.across[d] = (triangle ? a : s) * column.scale;
    plan.up[d] = (F == FIGURE_TRIANGLE_DOWN ? b : s) * row.scale;
    plan.down[d] = (F == FIGURE_TRIANGLE_UP ? b : s) * row.scale;
    plan.radius[d] = F == FIGURE_CIRCLE ? circlePixelRadius(k.size[l]) : 0;
    // A circle's pixels lie within its pixel radius of the centre's.
    if (F == FIGURE_CIRCLE) plan.across[d] = plan.up[d] = plan.down[d] = plan.radius[d];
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

  if (++blockPicture == 0) ++blockPicture;
  const HeadingCache& cache = state.headingCache;
  const long double toColumn = column.scale, toRow = row.scale;
  for (int i = 0; i < blockRootCount; ++i) {
    const int root = blockRoots[i];
    blockSlot[root] = i < BLOCK_POOL ? i : -1;
    if (i >= BLOCK_POOL) continue;
    BlockOffsets& b = blockOffsets[i];
    b.root = root;
    long double x[BLOCK_NODES], y[BLOCK_NODES];
    b.builtFor = blockPicture;
    for (int j = 0; j < BLOCK_NODES; ++j) {
      const int p = BLOCK_SHAPE.parent[j];
      const int parentId = p < 0 ? root : b.id[p];
      const int id = cache.next[parentId][BLOCK_SHAPE.branch[j]];
      if (id < 0) {
        b.builtFor = 0;  // the cache was full: this subtree is walked
        break;
      }
      b.id[j] = id;
      const NodeOffset& o = cache.offset[id][level + BLOCK_SHAPE.depth[j]];
      x[j] = (p < 0 ? 0 : x[p]) + (static_cast<long double>(o.xHigh) + o.xLow);
      y[j] = (p < 0 ? 0 : y[p]) + (static_cast<long double>(o.yHigh) + o.yLow);
      b.column[j] = static_cast<double>(x[j] * toColumn);
      b.row[j] = static_cast<double>(-y[j] * toRow);
    }
    if (b.builtFor == 0) continue;
    // The extents, from the deepest nodes up.
    for (int j = 0; j < BLOCK_NODES; ++j) {
      const int d = BLOCK_SHAPE.depth[j];
      b.leftmost[j] = b.column[j] - plan.across[d];
      b.rightmost[j] = b.column[j] + plan.across[d];
      b.topmost[j] = b.row[j] - plan.up[d];
      b.bottommost[j] = b.row[j] + plan.down[d];
      if (F == FIGURE_BRANCH) {
        const int p = BLOCK_SHAPE.parent[j];
        const double pc = p < 0 ? 0 : b.column[p], pr = p < 0 ? 0 : b.row[p];
        b.leftmost[j] = std::min(b.leftmost[j], pc);
        b.rightmost[j] = std::max(b.rightmost[j], pc);
        b.topmost[j] = std::min(b.topmost[j], pr);
        b.bottommost[j] = std::max(b.bottommost[j], pr);
      }
    }
    for (int j = BLOCK_NODES - 1; j >= 0; --j) {
      const int p = BLOCK_SHAPE.parent[j];
      if (p < 0) continue;
      b.leftmost[p] = std::min(b.leftmost[p], b.leftmost[j]);
      b.rightmost[p] = std::max(b.rightmost[p], b.rightmost[j]);
      b.topmost[p] = std::min(b.topmost[p], b.topmost[j]);
      b.bottommost[p] = std::max(b.bottommost[p], b.bottommost[j]);
    }
  }
  plan.level = level;
}

// Where the later part of a split picture starts: the level-3 node on branches 2, 2, 2.
constexpr int SPLIT_LEVEL = 3;
constexpr int SPLIT_BRANCH = 2;
// Pictures from this level down are split; smaller ones are not worth a second thread.
constexpr int SPLIT_FROM_NIV = 9;

bool atSplit(int level, const int* cursor) {
  return level == SPLIT_LEVEL && cursor[1] == SPLIT_BRANCH && cursor[2] == SPLIT_BRANCH &&
         cursor[3] == SPLIT_BRANCH;
}

// The walk from the node just drawn at `level` on until it climbs back to level 0, or, with
// stopAtSplit, until the next node to place is where the later part starts.
template <int F>
[[gnu::flatten]] void runWalk(WalkView& v, const WalkConstants& k, int level, int* cursor,
                              int* pathId, bool stopAtSplit) {
  const int deepest = k.deepest;
  for (;;) {
    bool blockDrawn = false;
    if constexpr (F >= 0)
      blockDrawn = level == k.blocks.level && drawBlock<F>(v, k, level, cursor, pathId);
    if (blockDrawn) {
      // The subtree is drawn; the cursors below stay at 0, as after walking it.
    } else if (level + 1 == deepest) {
      // The three children of this node are leaves: descend, place them in branch order, and
      // climb back as the cursor passes the last branch.
      v.currentLevel = static_cast<float>(deepest);
      const int p = cursor[level];
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        v.branchCursor[deepest] = static_cast<float>(b);
        placeNode<F>(v, k, deepest, b, p, pathId);
      }
      v.branchCursor[deepest] = 0;
      v.currentLevel = static_cast<float>(level);
      if (level == 0) return;
    } else if (level < deepest) {
      v.currentLevel = static_cast<float>(++level);
    }
    // Next branch at this level; when all three are done, climb and continue the parent's.
    for (;;) {
      const int next = ++cursor[level];
      v.branchCursor[level] = static_cast<float>(next);
      if (next <= BRANCH_COUNT) break;
      cursor[level] = 0;
      v.branchCursor[level] = 0;
      v.currentLevel = static_cast<float>(--level);
      if (level == 0) return;
    }
    if (stopAtSplit && atSplit(level, cursor)) return;
    placeNode<F>(v, k, level, cursor[level], cursor[level - 1], pathId);
  }
}

// The second thread: it waits for a picture's later part and walks it into the overlay.
struct alignas(64) Worker {
  std::atomic<unsigned> posted{0};
  std::atomic<unsigned> done{0};
  void (*job)() = nullptr;
  const WalkConstants* constants = nullptr;
};

Worker worker;

[[noreturn]] void workerLoop() {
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
template <int F>
void walkLaterPart() {
  WorkerWalk& w = state.laterPart;
  WalkView v{w.nodeTable, w.currentNode, w.branchCursor, w.currentLevel, true};
  blockWork[1].drawn.forget(-1);
  const WalkConstants& k = *worker.constants;
  int cursor[MAX_LEVEL + 1] = {};
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  for (int l = 1; l <= SPLIT_LEVEL; ++l) {
    cursor[l] = SPLIT_BRANCH;
    v.branchCursor[l] = static_cast<float>(SPLIT_BRANCH);
    v.currentLevel = static_cast<float>(l);
    if (l < SPLIT_LEVEL) placeNode<-1>(v, k, l, SPLIT_BRANCH, cursor[l - 1], pathId);
  }
  beginOverlay();
  placeNode<F>(v, k, SPLIT_LEVEL, SPLIT_BRANCH, SPLIT_BRANCH, pathId);
  runWalk<F>(v, k, SPLIT_LEVEL, cursor, pathId, false);
  endOverlay();
}

// The walk for one base figure, decided once for the whole picture; F = -1 draws nothing.
template <int F>
void walkNodes() {
  Explorer& g = state;
  prepareHeadingCache();
  alignas(64) static WalkConstants k;  // read by the worker too; lives until the picture is done
  k.deepest = index(g.settings.NIV);
  const bool split = g.walkWorkerStarted && k.deepest >= SPLIT_FROM_NIV;
  // Blocks end at the deepest level; in a split picture they lie below the split level, wholly in
  // one part, and each part has placed the previous sibling of every block root it draws.
  int blockLevel = k.deepest - BLOCK_DEPTH;
  if (split && blockLevel <= SPLIT_LEVEL) blockLevel = 0;
  prefillHeadings(k.deepest, blockLevel);
  for (int l = 0; l <= MAX_LEVEL; ++l) {
    k.size[l] =
        static_cast<float>(static_cast<long double>(g.levelTable.size[l]) * g.settings.SCALE);
    k.triangle[l] = {};
    if constexpr (F == FIGURE_TRIANGLE_UP || F == FIGURE_TRIANGLE_DOWN)
      k.triangle[l] = triangleSize(k.size[l]);
  }
  if constexpr (F >= 0) planBlocks<F>(k, blockLevel);
  unsigned job = 0;
  if (split) {
    g.laterPart.nodeTable = g.nodeTable;
    worker.job = &walkLaterPart<F>;
    worker.constants = &k;
    job = worker.posted.load() + 1;
    worker.posted.store(job);
    worker.posted.notify_one();
  }

  WalkView v{g.nodeTable, g.currentNode, g.branchCursor, g.currentLevel, false};
  blockWork[0].drawn.forget(-1);
  CurrentNode& node = g.currentNode;
  node.x = 0;
  node.y = 0;
  node.parentX = node.x;
  node.parentY = node.y;
  node.size = static_cast<float>(static_cast<long double>(g.levelTable.size[0]) * g.settings.SCALE);
  node.colourIndex = 0;
  drawNode<F>(node, k.triangle[0]);

  // The level, the cursors and the heading ids of the current path are whole numbers: the walk
  // keeps them in integers and writes every change through to the float fields of the record.
  int cursor[MAX_LEVEL + 1];
  for (int l = 0; l <= MAX_LEVEL; ++l) cursor[l] = index(g.branchCursor[l]);
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  runWalk<F>(v, k, index(g.currentLevel), cursor, pathId, split);
  if (!split) return;

  // The first part stopped at the split: its cursors go back to 0 as at the end of a walk.
  for (float& c : g.branchCursor) c = 0;
  g.currentLevel = 0;
  for (unsigned d = worker.done.load(); d != job; d = worker.done.load()) worker.done.wait(d);
  mergeOverlay();
  // The later part placed the last nodes at every entry of the path table but (1, 1).
  const NodeTable& later = g.laterPart.nodeTable;
  for (int l = 1; l <= MAX_LEVEL; ++l)
    for (int b = l == 1 ? 2 : 1; b <= BRANCH_COUNT; ++b) {
      g.nodeTable.x[l][b] = later.x[l][b];
      g.nodeTable.y[l][b] = later.y[l][b];
      g.nodeTable.heading[l][b] = later.heading[l][b];
    }
  g.currentNode = g.laterPart.currentNode;
}

}  // namespace

void startWalkWorker() {
  if (state.walkWorkerStarted || std::thread::hardware_concurrency() < 2) return;
  static bool running = false;  // one worker per process, whatever happens to the record
  if (!running) {
    std::thread(workerLoop).detach();
    running = true;
  }
  state.walkWorkerStarted = true;
}

void walkTree() {
  const float fig = state.settings.FIG;
  if (isFigure(fig, FIGURE_CIRCLE)) {
    walkNodes<FIGURE_CIRCLE>();
  } else if (isFigure(fig, FIGURE_SQUARE)) {
    walkNodes<FIGURE_SQUARE>();
  } else if (isFigure(fig, FIGURE_TRIANGLE_UP)) {
    prepareTriangle();
    walkNodes<FIGURE_TRIANGLE_UP>();
  } else if (isFigure(fig, FIGURE_TRIANGLE_DOWN)) {
    prepareTriangle();
    walkNodes<FIGURE_TRIANGLE_DOWN>();
  } else if (isFigure(fig, FIGURE_CROSS)) {
    walkNodes<FIGURE_CROSS>();
  } else if (isFigure(fig, FIGURE_POINT)) {
    walkNodes<FIGURE_POINT>();
  } else if (isFigure(fig, FIGURE_BRANCH)) {
    walkNodes<FIGURE_BRANCH>();
  } else if (isFigure(fig, FIGURE_RHOMBUS)) {
    walkNodes<FIGURE_RHOMBUS>();
  } else {
    walkNodes<-1>();
  }
}
