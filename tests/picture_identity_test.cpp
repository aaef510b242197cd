// SPDX-License-Identifier: GPL-2.0-only
// The program's picture against the plain evaluation: the same frame, pixel for pixel, over a
// table of settings. The plain way (tests/reference) computes a cosine and a sine per node in
// long double and maps and rasterises every figure from scratch.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "explorer.h"
#include "fast_renderer.h"
#include "frame.h"
#include "headless.h"
#include "key_settings.h"
#include "plain_picture.h"

namespace {

using Case = KeySetting;

// The picture of the case on two drawing threads (where the machine has a second core) and on
// one, against the plain picture.
void expectSamePicture(const Case& c) {
  SCOPED_TRACE(describe(c));
  applyKeySetting(c);
  ASSERT_EQ(state.settings.CONTR, contrAfter(c.contrSteps));
  static PlainFrame plain;
  PlainSettings s = plainSettingsWithAngles(static_cast<float>(c.FIG), static_cast<float>(c.NIV),
                                            contrAfter(c.contrSteps), c.hoek1, c.hoek3);
  // An angle reached back from past 120 degrees holds its second float: the plain picture takes
  // it as the keys left it. Otherwise both reach the same float on their own.
  if (c.via1 != 0) s.HOEK1 = state.branchTable.turn[1];
  if (c.via3 != 0) s.HOEK3 = state.branchTable.turn[3];
  ASSERT_EQ(std::memcmp(&s.HOEK1, &state.branchTable.turn[1], 4), 0);
  ASSERT_EQ(std::memcmp(&s.HOEK3, &state.branchTable.turn[3], 4), 0);
  s.SCALE = state.settings.SCALE;  // reached by the same key presses
  if (c.scaleSteps == 0) {
    ASSERT_EQ(s.SCALE, 1.0f);
  }
  plainPicture(s, plain);
  for (int threads : {2, 1}) {
    SCOPED_TRACE(threads == 1 ? "one thread" : "two threads");
    setFastRendererThreads(threads);
    drawPicture();
    for (int r = 0; r < SCREEN_HEIGHT; ++r)
      for (int col = 0; col < SCREEN_WIDTH; ++col)
        if (screenState.pixel[r][col] != plain[r][col]) {
          setFastRendererThreads(2);
          FAIL() << "first differing pixel: column " << col << ", row " << r << ": program "
                 << int(screenState.pixel[r][col]) << ", plain " << int(plain[r][col]);
        }
  }
  setFastRendererThreads(2);
}

std::vector<Case> table(const std::vector<int>& levels) {
  const int figures[] = {0, 5, 6, 2};
  const int angles[][2] = {{-90, 90}, {-120, 120}, {-10, 10}, {-80, 30}, {0, 0}};
  const int contr[] = {0, -5, 10};  // 0.5, 0.24999996, 1.0000001
  std::vector<Case> cases;
  for (int niv : levels)
    for (int fig : figures)
      for (const auto& a : angles)
        for (int k : contr) cases.push_back({niv, fig, a[0], a[1], k});
  return cases;
}

}  // namespace

TEST(PictureIdentity, SameFrameAsPlainEvaluation) {
  for (const Case& c : table({6, 10})) expectSamePicture(c);
}

// Every figure once more at NIV 8, with the other figures' code paths.
TEST(PictureIdentity, EveryFigureSameAsPlainEvaluation) {
  for (int fig = 0; fig < FIGURE_COUNT; ++fig)
    for (int k : {0, 10}) expectSamePicture({8, fig, -120, 120, k});
}

// ---------------------------------------------------------------------------------------------
// The fast renderer against the explorer's own plain walk, fallbacks included.

struct Drawn {
  std::vector<std::uint8_t> frame;
  NodeTable nodes;
  CurrentNode node;
};

// One picture of the case's settings, with the renderer limited as given (a heading cache of
// one entry cannot hold any tree, so the explorer walks it node by node).
Drawn drawnWith(const Case& c, int threads, int headingCapacity, int blockPool,
                void (*window)() = nullptr) {
  applyKeySetting(c);
  setFastRendererThreads(threads);
  setFastRendererLimits(headingCapacity, blockPool);
  if (window) window();
  drawPicture();
  setFastRendererLimits(0, 0);
  EXPECT_EQ(state.currentLevel, 0);
  for (float cursor : state.branchCursor) EXPECT_EQ(cursor, 0);
  const std::uint8_t* p = &screenState.pixel[0][0];
  return {std::vector<std::uint8_t>(p, p + SCREEN_WIDTH * SCREEN_HEIGHT), state.nodeTable,
          state.currentNode};
}

void expectSameDrawing(const Drawn& a, const Drawn& b) {
  ASSERT_EQ(a.frame.size(), b.frame.size());
  for (std::size_t i = 0; i < a.frame.size(); ++i)
    if (a.frame[i] != b.frame[i])
      FAIL() << "first differing pixel: column " << i % SCREEN_WIDTH << ", row " << i / SCREEN_WIDTH
             << ": " << int(a.frame[i]) << " against " << int(b.frame[i]);
  EXPECT_EQ(std::memcmp(&a.nodes, &b.nodes, sizeof a.nodes), 0) << "path tables differ";
  EXPECT_EQ(std::memcmp(&a.node, &b.node, sizeof a.node), 0) << "CurrentNode differs";
}

const Case FALLBACK_CASES[] = {{10, 0, -120, 120, 0}, {10, 2, -80, 30, 10},
                               {11, 5, -90, 90, 0},   {10, 1, -30, 250, 7, 5},
                               {9, 7, 0, 0, -5, -3},  {11, 6, -170, 110, 10, 8}};

// The plain walk is what runs where the renderer cannot hold the headings of a picture.
TEST(FastRenderer, PlainWalkRunsWhereTheHeadingCacheIsFullAndDrawsTheSameFrame) {
  for (const Case& c : FALLBACK_CASES) {
    SCOPED_TRACE(describe(c));
    const Drawn plain = drawnWith(c, 1, 1, 0);
    expectSameDrawing(drawnWith(c, 2, 0, 0), plain);
    expectSameDrawing(drawnWith(c, 1, 0, 0), plain);
    // Block roots beyond a small pool are walked node by node.
    expectSameDrawing(drawnWith(c, 2, 0, 1), plain);
    expectSameDrawing(drawnWith(c, 1, 0, 3), plain);
  }
}

// Pictures of covering figures are walked backwards: on one thread and split on two, the frame,
// the path table and CurrentNode are the plain walk's, also where the screen is decided early.
TEST(FastRenderer, BackwardsWalkEndsAsThePlainWalk) {
  std::mt19937 random(20261225);
  std::vector<Case> cases = slowestSettings();
  for (Case& c : cases) c.NIV = 10;
  for (int n = 0; n < 8; ++n) cases.push_back(randomKeySetting(random, 9 + n % 3, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const Drawn plain = drawnWith(c, 1, 1, 0);
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads == 1 ? "one thread" : "two threads");
      expectSameDrawing(drawnWith(c, threads, 0, 0), plain);
    }
  }
}

// Deep pictures walked backwards, split by rows on two threads, against the same pictures on
// one thread (drawn as the plain picture at NIV 15 by the slowest-settings tests): the slowest
// settings, and settings whose probe decides every pixel of one thread's rows but not of the
// other's (the upper rows in the first four, the lower ones in the last), so that only one
// thread goes on.
TEST(FastRenderer, BackwardsPicturesSplitByRowsDrawTheOneThreadPicture) {
  std::vector<Case> cases = slowestSettings();
  for (const Case& c : {Case{15, 7, -60, 140, 8, -1}, Case{15, 0, -40, 260, 10, 4},
                        Case{15, 3, -60, 270, 9, 10}, Case{15, 0, -200, 20, 9, 2}})
    cases.push_back(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const Drawn one = drawnWith(c, 1, 0, 0);
    expectSameDrawing(drawnWith(c, 2, 0, 0), one);
  }
}

// Windows of a few thousandths of a unit: the tree spans some 10^7 to 10^8 pixels, so the bound
// of the deepest levels is too large for blocks, or (where the deepest levels are small, CONTR
// 0.25) block roots lie too far off the screen for the pixel estimates. The picture is still the
// plain walk's.
TEST(FastRenderer, TinyWindowFallsBackWithinTheRendererAndDrawsTheSameFrame) {
  const auto tiny = [] { setWindow(-0.004f, -0.003f, 0.004f, 0.003f); };
  const auto tinier = [] { setWindow(-0.0004f, -0.0003f, 0.0004f, 0.0003f); };
  const auto offCentre = [] { setWindow(149.99f, -0.003f, 150.01f, 0.012f); };
  for (const Case& c : {Case{10, 0, -90, 90, 0}, Case{10, 5, -120, 120, 10},
                        Case{10, 6, -90, 90, -5}, Case{10, 2, -120, 120, -5}}) {
    SCOPED_TRACE(describe(c));
    for (auto window : {+tiny, +tinier, +offCentre})
      expectSameDrawing(drawnWith(c, 2, 0, 0, window), drawnWith(c, 1, 1, 0, window));
  }
}

// Settings drawn at random (seeded): every figure, any angles, contraction and scale, at levels
// where most figures come from the deepest levels.
TEST(PictureIdentity, RandomSettingsSameAsPlainEvaluation) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> niv(9, 11), fig(0, FIGURE_COUNT - 1), hoek(0, 36),
      contr(-5, 10), scale(-5, 10);
  for (int n = 0; n < 24; ++n) {
    const Case c{niv(random),       fig(random),   -10 * hoek(random),
                 10 * hoek(random), contr(random), scale(random)};
    expectSamePicture(c);
    if (HasFailure()) return;
  }
}

// Settings where many large figures cover one another (three in four with CONTR 0.85 or more and
// SCALE 1.5 or more), with both floats of either angle, at levels where the walk's skips of
// covered figures and subtrees decide most of the picture.
TEST(PictureIdentity, CoveredFiguresSameAsPlainEvaluation) {
  std::mt19937 random(20261224);
  for (int n = 0; n < 24; ++n) {
    expectSamePicture(randomKeySetting(random, 11 + n % 2, true));
    if (HasFailure()) return;
  }
}

// One CONTR step below the covering pictures, with figures scaled from 1.3 up: walked backwards
// (on two threads split by rows to the end), where the figures are small enough that few subtrees
// lie over decided pixels only and the walk ends at its root. Every figure walked backwards
// there (squares and points are not), some of the settings the keys reach there that took
// longest (FIG 4 -50 (via -130) 110 0.7 2, FIG 1 -70 110 (via 130) 0.7 2) and scales at the
// bound (1.3).
TEST(PictureIdentity, LargeFiguresOneStepBelowCoveringSameAsPlainEvaluation) {
  for (const Case& c : {Case{12, 4, -50, 110, 4, 10, -130}, Case{11, 1, -70, 110, 4, 10, 0, 130},
                        Case{12, 0, -10, 80, 4, 3, -130, 130}, Case{12, 7, -80, 10, 4, 5, 0, 130},
                        Case{11, 3, -240, 200, 4, 5}, Case{12, 5, -330, 100, 4, 8, 0, 130},
                        Case{12, 7, -100, 240, 4, 5}, Case{11, 4, -100, 120, 4, 6}}) {
    expectSamePicture(c);
    if (HasFailure()) return;
  }
}

// Covering pictures whose backwards walk goes on long with a few pixels left to decide, where
// only the figures that can reach one of those are drawn: one for each figure walked backwards.
TEST(PictureIdentity, LastFewUndecidedPixelsSameAsPlainEvaluation) {
  for (const Case& c : {Case{12, 0, -70, 250, 10, 8, -130}, Case{11, 1, -120, 140, 9, 7},
                        Case{12, 2, -110, 180, 10, 4, -130}, Case{12, 3, -170, 170, 10, 7},
                        Case{12, 4, -140, 90, 10, 10, 0, 130}, Case{12, 5, -160, 130, 10, 7},
                        Case{11, 7, -260, 60, 10, 9}}) {
    expectSamePicture(c);
    if (HasFailure()) return;
  }
}

// A block drawn with few pixels left decides the same pixels whether each pixel is looked for
// among the nodes of its cell of the heading's node grid or in the subtrees whose extent holds
// it. Most of what a block decides there, a later figure of the same colour would decide too,
// so the walk is stopped after a number of blocks, and the frame left compared with the one
// drawn without grids: at 25 stops through the last half of each picture, where few pixels are
// left. Covering pictures whose last holes stay open long (large figures, CONTR 0.9 and more).
TEST(PictureIdentity, BlocksThroughNodeGridsDecideWhatTheyDecideWithout) {
  static std::uint8_t without[SCREEN_HEIGHT][SCREEN_WIDTH];
  int compared = 0;
  for (const Case& c :
       {Case{12, 0, -70, 250, 10, 8, -130}, Case{12, 2, -110, 180, 10, 4, -130},
        Case{12, 3, -170, 170, 10, 7}, Case{12, 4, -140, 90, 10, 10, 0, 130},
        Case{12, 5, -160, 130, 10, 7}, Case{11, 7, -260, 60, 10, 9}, Case{12, 3, -320, 80, 10},
        Case{12, 2, -80, 40, 10}, Case{12, 1, -40, 340, 10, 10, -130},
        Case{12, 6, -280, 60, 10, 8, 0, 130}}) {
    SCOPED_TRACE(describe(c));
    applyKeySetting(c);
    setFastRendererThreads(1);  // start-up gives the picture two
    setFastRendererNodeGrids(NODE_GRIDS_NEVER);
    drawPicture();
    const unsigned blocks = fastRendererBlocksDrawn();
    for (int n = 0; n <= 24; ++n) {
      const unsigned stop = blocks / 2 + blocks * n / 48;
      if (stop == 0) continue;
      SCOPED_TRACE("stopped after " + std::to_string(stop) + " of " + std::to_string(blocks) +
                   " blocks");
      setFastRendererBlockStop(stop);
      setFastRendererNodeGrids(NODE_GRIDS_NEVER);
      drawPicture();
      std::memcpy(without, screenState.pixel, sizeof without);
      setFastRendererNodeGrids(NODE_GRIDS_AT_ONCE);
      drawPicture();
      ++compared;
      if (std::memcmp(without, screenState.pixel, sizeof without) != 0) {
        ADD_FAILURE() << "the frames differ";
        break;
      }
    }
    setFastRendererBlockStop(0);
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 0);
  setFastRendererNodeGrids(NODE_GRIDS_IN_USE);
  setFastRendererThreads(2);
}

// Figures on a lattice (CONTR 1.0000001, both angles -30 degrees, or HOEK1 0 so that the first
// two branches of every node share a heading): blocks repeat ones drawn before, and many of
// their nodes lie near a pixel edge, to be drawn again one by one. With an angle of a whole turn
// (HOEK1 -360) or two a turn apart (-40 and 320), blocks repeat ones whose root heading is a
// turn away, with offsets that differ in the last bits. On a lattice whose points map to pixel
// edges (the last two: right angles at SCALE 0.6), a third of a block's nodes and more lie near
// one, so a block found drawn before still draws well over a hundred of them again.
TEST(PictureIdentity, BlocksDrawnBeforeSameAsPlainEvaluation) {
  for (const Case& c :
       {Case{12, 0, -30, 330, 10, -4}, Case{12, 2, -30, 330, 10, 10}, Case{12, 5, -30, 330, 10, 5},
        Case{12, 7, -30, 330, 10, -4}, Case{12, 5, 0, 60, 10, 0}, Case{12, 7, -40, 320, 7, -2},
        Case{12, 3, -360, 100, 6, 10, 0, 130}, Case{12, 5, -90, 360, 10, -4, -130},
        Case{12, 0, -300, 60, 10, -4, 0, 130}}) {
    expectSamePicture(c);
    if (HasFailure()) return;
  }
}

// The lists of the undecided nodes of blocks drawn before are fewer than the entries, handed out
// in turn to the entries measured: with one list or three, an entry asked for again after its
// list went to another is measured again, so that the nodes drawn again are its own. Lattices
// whose blocks repeat ones drawn before, many of their nodes near a pixel edge.
TEST(PictureIdentity, BlocksDrawnBeforeWithFewListsSameAsPlainEvaluation) {
  for (int lists : {1, 3}) {
    SCOPED_TRACE(std::to_string(lists) + " lists");
    setFastRendererBlockLists(lists);
    for (const Case& c : {Case{12, 2, -30, 330, 10, 10}, Case{12, 7, -30, 330, 10, -4},
                          Case{12, 5, -90, 360, 10, -4, -130}, Case{12, 7, -120, 150, 10, 10},
                          Case{12, 0, -300, 60, 10, -4, 0, 130}}) {
      expectSamePicture(c);
      if (HasFailure()) break;
    }
    setFastRendererBlockLists(0);
    if (HasFailure()) return;
  }
}

// Lattices walked backwards, whose blocks differ as wholes while subtrees of theirs repeat ones
// drawn before, from roots whose headings differ in their last bits: large rhombi and crosses at
// CONTR 1.0000001, triangles and squares at 0.9 to 1.0000001, lines at 0.9. A subtree found has
// the pixels of the one drawn before but for its nodes near a pixel edge, drawn again. Looked up
// as if every heading had one direction, subtrees of any heading rooted in one pixel meet, and
// only those whose nodes lie as near as their margins allow are found.
TEST(PictureIdentity, SubtreesDrawnBeforeSameAsPlainEvaluation) {
  for (bool one : {false, true}) {
    SCOPED_TRACE(one ? "one direction" : "the directions of the headings");
    setFastRendererOneDirection(one);
    for (const Case& c : {Case{11, 7, -120, 150, 10, 10}, Case{12, 7, -120, 150, 10, 10},
                          Case{12, 4, -20, 100, 10, 8, -130}, Case{12, 2, -330, 180, 10, -2},
                          Case{12, 3, -360, 140, 8, 0}, Case{12, 5, -50, 310, 8, 10, -130},
                          Case{12, 7, -360, 60, 9, 5}}) {
      expectSamePicture(c);
      if (HasFailure()) break;
      EXPECT_GT(fastRendererSubtreesFound(), 0u) << describe(c);
    }
    setFastRendererOneDirection(false);
    if (HasFailure()) return;
  }
}

// Near twins: two branches a whole turn apart (-40 and 320, -30 and 330, -300 and 60), or one of
// a whole turn beside the straight branch (-360), walked backwards, where the subtree of one
// branch repeats the other's within a hair and is passed over figure by figure and subtree by
// subtree as long as the twin's estimates leave room for the distance. On lattices (CONTR
// 1.0000001) many estimates lie near a pixel edge, where the twin's room runs out.
TEST(PictureIdentity, NearTwinsSameAsPlainEvaluation) {
  for (const Case& c :
       {Case{12, 0, -40, 320, 10}, Case{12, 1, -30, 330, 10}, Case{12, 1, -300, 60, 10, 10, 0, 130},
        Case{12, 2, -40, 320, 10, -4}, Case{12, 3, -360, 100, 10, -4},
        Case{12, 4, -40, 320, 10, -4}, Case{12, 5, -300, 60, 10, 0, 0, 130},
        Case{12, 5, -40, 320, 10, -4}, Case{12, 7, -40, 320, 7, -2}}) {
    expectSamePicture(c);
    if (HasFailure()) return;
  }
}

// Clouds of points (CONTR 0.8 and more), whose blocks list most points four at a time where
// the processor has the wider loops: drawn again with the loops of one point at a time only, as
// on a processor without them.
TEST(PictureIdentity, PointCloudsWithNarrowLoopsSameAsPlainEvaluation) {
  const Case clouds[] = {Case{12, 6, -140, 120, 10, 3}, Case{12, 6, -280, 60, 10, 8, 0, 130},
                         Case{12, 6, -160, 150, 6, 9}, Case{12, 6, -100, 270, 10, -3, -130}};
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "narrow loops" : "the machine's loops");
    setFastRendererNarrowLoops(narrow);
    for (const Case& c : clouds) {
      expectSamePicture(c);
      if (HasFailure()) break;
    }
    setFastRendererNarrowLoops(false);
    if (HasFailure()) return;
  }
}

// The deepest level: slow, as the plain way takes seconds per picture; one test per case so
// that they run side by side.
class PictureIdentitySlow : public ::testing::TestWithParam<Case> {};

TEST_P(PictureIdentitySlow, DeepestLevelSameAsPlainEvaluation) {
  expectSamePicture(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    DeepestLevel, PictureIdentitySlow,
    ::testing::Values(Case{15, 6, -90, 90, 0}, Case{15, 5, -90, 90, 0}, Case{15, 0, -90, 90, 0},
                      Case{15, 2, -90, 90, 0}, Case{15, 6, -120, 120, 0}, Case{15, 6, -80, 30, 10},
                      Case{15, 6, 0, 0, 0}, Case{15, 0, -10, 10, -5}, Case{15, 7, -90, 90, 10},
                      Case{15, 1, 0, 0, 0}, Case{15, 3, -120, 120, 0}, Case{15, 4, -80, 30, 0},
                      Case{15, 2, -80, 70, 7}),
    [](const ::testing::TestParamInfo<Case>& info) { return identifier(info.param); });

// The slowest settings known, where most figures are covered by later ones.
INSTANTIATE_TEST_SUITE_P(SlowestSettings, PictureIdentitySlow,
                         ::testing::ValuesIn(slowestSettings()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return identifier(info.param);
                         });
