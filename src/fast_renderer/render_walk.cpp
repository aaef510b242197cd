// SPDX-License-Identifier: GPL-2.0-only
// render_walk.cpp - the fast renderer's walk and its door.
#include "render_walk.h"

#include <thread>

#include "backwards_walk.h"
#include "fast_renderer.h"
#include "renderer_state.h"

FastRenderer renderer;

template <FigureKind F>
inline void placeNode(WalkView& v, const WalkConstants& k, int l, int b, int p, int* pathId,
                      bool draw) {
  const HeadingCache& cache = renderer.headingCache;
  NodeTable& nodes = v.nodes;
  CurrentNode& node = v.node;
  const float parentX = nodes.x[l - 1][p], parentY = nodes.y[l - 1][p];
  node.parentX = parentX;
  node.parentY = parentY;
  const int id = cache.next[pathId[l - 1]][b];
  pathId[l] = id;
  nodes.heading[l][b] = cache.heading[id];
  const NodeOffset& o = cache.offset[id][l];
  node.x = childCoordinate(o.xHigh, o.xLow, o.xMinExponent, parentX);
  node.y = childCoordinate(o.yHigh, o.yLow, o.yMinExponent, parentY);
  nodes.x[l][b] = node.x;
  nodes.y[l][b] = node.y;
  node.size = k.size[l];
  node.colourIndex = v.branchCursor[1];
  if (draw) drawFigureOf<F>(node, figureColour(node), k.triangle[l]);
}

namespace {

// The figures below a node at level l: three per level down to the deepest.
inline int subtreeOperations(int l, int deepest, int perFigure) {
  int nodes = 0;
  for (int d = l + 1, width = BRANCH_COUNT; d <= deepest; ++d, width *= BRANCH_COUNT)
    nodes += width;
  return nodes * perFigure;
}

// After this many failed tests in a row at a level, only every SUBTREE_TEST_EVERY-th node of it
// is tested, until one test holds: most pictures never have such a subtree, and the test is
// not free.
constexpr int SUBTREE_MISSES = 16;
constexpr int SUBTREE_TEST_EVERY = 8;

// Whether every pixel the subtree below the node just drawn at `level` can touch has the
// subtree's colour already (every figure of it has the colour of its level-1 branch), so that
// drawing it changes no pixel. The last subtree of the walk is always walked, as it leaves the
// path table as the walk ends.
template <FigureKind F>
[[gnu::noinline]] bool subtreeHasItsColour(WalkView& v, const WalkConstants& k, int level,
                                           const int* cursor) {
  int& wait = v.subtreeWait[level];
  if (wait > 0) return --wait, false;
  Pixel c1, r1, c2, r2;
  if (lastSubtree(level, cursor) || !subtreePixels(v, k, level, cursor, c1, r1, c2, r2))
    return false;
  const int colour = index(state.branchTable.colour[index(v.branchCursor[1])]);
  if (!outsideRows(c1, c2, r1, r2) && !pixelsAre(c1, r1, c2, r2, colour)) {
    if (++v.subtreeMisses[level] >= SUBTREE_MISSES) wait = SUBTREE_TEST_EVERY - 1;
    return false;
  }
  v.subtreeMisses[level] = 0;
  skipDrawingOperations(subtreeOperations(level, k.deepest, figureOperations<F>()));
  return true;
}

}  // namespace

template <FigureKind F>
[[gnu::flatten]] void runWalk(WalkView& v, const WalkConstants& k, int level, int* cursor,
                              int* pathId, bool stopAtSplit) {
  const int deepest = k.deepest;
  for (;;) {
    if (level == k.blocks.level ? drawBlock<F>(v, k, level, cursor, pathId)
                                : level > SPLIT_LEVEL && level < k.blocks.level &&
                                      subtreeHasItsColour<F>(v, k, level, cursor)) {
      // The subtree is drawn; the cursors below stay at 0, as after walking it.
    } else if (level + 1 == deepest) {
      // The three children of this node are leaves: descend, place them in branch order, and
      // climb back as the cursor passes the last branch.
      v.currentLevel = static_cast<float>(deepest);
      const int p = cursor[level];
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        v.branchCursor[deepest] = static_cast<float>(b);
        placeNode<F>(v, k, deepest, b, p, pathId, true);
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
    placeNode<F>(v, k, level, cursor[level], cursor[level - 1], pathId, true);
  }
}

namespace {

// The picture for one base figure, decided once for the whole picture.
template <FigureKind F>
bool walkNodes() {
  Explorer& g = state;
  FastRenderer& r = renderer;
  PixelMapping mapping;
  if (!pixelMapping(mapping)) return false;
  prepareHeadingCache(r.headingCache);
  WalkConstants& k = r.constants;
  k.deepest = index(g.settings.NIV);
  const bool split = r.threads == 2 && k.deepest >= SPLIT_FROM_NIV;
  // Blocks end at the deepest level; in a split picture they lie below the split level, wholly in
  // one part, and each part has placed the previous sibling of every block root it draws.
  int blockLevel = k.deepest - BLOCK_DEPTH;
  if (split && blockLevel <= SPLIT_LEVEL) blockLevel = 0;
  r.blocks.rootCount = prefillHeadings(r.headingCache, k.deepest, blockLevel, r.blocks.roots);
  if (r.blocks.rootCount < 0) return false;
  for (int l = 0; l <= MAX_LEVEL; ++l) {
    k.size[l] =
        static_cast<float>(static_cast<long double>(g.levelTable.size[l]) * g.settings.SCALE);
    k.triangle[l] = {};
    if constexpr (IS_TRIANGLE<F>) k.triangle[l] = triangleSize(k.size[l]);
  }
  k.backwards = walkedBackwards<F>(g.settings.CONTR, g.settings.SCALE, branchesTurnAlike());
  k.sharedUnits = sharesUnits(g.settings.CONTR);
  planBlocks<F>(k, blockLevel);
  k.blocks.mapping = mapping;
  planReach<F>(k);
  // Covering figures: walked backwards; a deep picture split by rows, the lower ones drawn by the
  // second thread.
  if (k.backwards && beginUnderpaint(0, 0, split ? SPLIT_ROW - 1 : SCREEN_HEIGHT - 1)) {
    if (split) startLowerRows<F>();
    WalkView v{g.nodeTable, g.currentNode, g.branchCursor, g.currentLevel, 0};
    BlockWork& work = r.blockWork[0];
    work.drawn.startPicture();
    underpaintRows(work.firstRow, work.lastRow);
    BackwardsWalk walk;
    probeBackwards<F>(v, k, walk);
    if (split) {
      // The lower rows' thread waits, its probe done, until its rows are settled. Where the probe
      // left more to decide goes to the thread with fewer rows. (A thread whose probe stopped
      // early, its rows all decided, does not go on: its rows stay as they are.)
      const bool lowerFinished = lowerRowsProbed();  // waits for the lower rows' probe
      if (!lowerFinished && !walk.finished) {
        balanceUnderpaintRows();
        underpaintRows(work.firstRow, work.lastRow);
      }
      goOnWithLowerRows();
      walkOnSplitBackwards<F>(v, k, walk);
    } else {
      walkOnBackwards<F>(v, k, walk);
    }
    endOverlay();
    if (split) finishLowerRows();
    mergeOverlay();
    leaveAsWalkEnds<F>(k);
    return true;
  }
  if (split) startLaterPart<F>();

  WalkView v{g.nodeTable, g.currentNode, g.branchCursor, g.currentLevel, 0};
  r.blockWork[0].drawn.startPicture();
  placeRoot();
  drawFigureOf<F>(g.currentNode, figureColour(g.currentNode), k.triangle[0]);

  int cursor[MAX_LEVEL + 1];
  for (int l = 0; l <= MAX_LEVEL; ++l) cursor[l] = index(g.branchCursor[l]);
  int pathId[MAX_LEVEL + 1];
  pathId[0] = 0;
  runWalk<F>(v, k, index(g.currentLevel), cursor, pathId, split);
  if (split) finishLaterPart();
  return true;
}

}  // namespace

bool drawTreeFast() {
  bool drawn = false;
  forFigure(state.settings.FIG, [&]<FigureKind F>() {
    if constexpr (IS_TRIANGLE<F>) prepareTriangle();
    drawn = walkNodes<F>();
  });
  return drawn;
}

void startFastRenderer() {
  FastRenderer& r = renderer;
  if (r.headingCache.capacity == 0) r.headingCache.capacity = HEADING_CAPACITY;
  if (r.blocks.size == 0) r.blocks.size = BLOCK_POOL;
  r.threads = 1;
  if (std::thread::hardware_concurrency() < 2) return;
  startWorker(r.worker);
  r.threads = 2;
}

void setFastRendererThreads(int threads) {
  renderer.threads = threads >= 2 && renderer.worker.started ? 2 : 1;
}

void setFastRendererNarrowLoops(bool narrow) {
  renderer.narrowLoops = narrow;
}

void setFastRendererNodeGrids(NodeGrids when) {
  renderer.nodeGrids = when;
}

void setFastRendererBlockStop(unsigned blocks) {
  renderer.blockStop = blocks;
}

void setFastRendererBlockLists(int lists) {
  renderer.blockLists = lists > 0 && lists < DrawnBlocks::LISTS ? lists : 0;
}

unsigned fastRendererBlocksDrawn() {
  return renderer.blockWork[0].drawn.blocksDrawn;
}

unsigned fastRendererSubtreesFound() {
  return renderer.blockWork[0].drawn.subtreesFound;
}

void setFastRendererOneDirection(bool one) {
  renderer.oneDirection = one;
}

void setFastRendererLimits(int headingCapacity, int blockPool) {
  FastRenderer& r = renderer;
  r.headingCache.capacity = headingCapacity > 0 && headingCapacity < HEADING_CAPACITY
                                ? headingCapacity
                                : HEADING_CAPACITY;
  r.headingCache.count = 0;  // built again with the new capacity
  r.blocks.size = blockPool > 0 && blockPool < BLOCK_POOL ? blockPool : BLOCK_POOL;
}

#define FAST_RENDERER_WALK(F)                                                             \
  template void placeNode<F>(WalkView&, const WalkConstants&, int, int, int, int*, bool); \
  template void runWalk<F>(WalkView&, const WalkConstants&, int, int*, int*, bool);
FAST_RENDERER_WALK(FIGURE_CIRCLE)
FAST_RENDERER_WALK(FIGURE_TRIANGLE_UP)
FAST_RENDERER_WALK(FIGURE_SQUARE)
FAST_RENDERER_WALK(FIGURE_TRIANGLE_DOWN)
FAST_RENDERER_WALK(FIGURE_CROSS)
FAST_RENDERER_WALK(FIGURE_BRANCH)
FAST_RENDERER_WALK(FIGURE_POINT)
FAST_RENDERER_WALK(FIGURE_RHOMBUS)
