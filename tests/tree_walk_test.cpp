// SPDX-License-Identifier: GPL-2.0-only
// tree_walk_test.cpp - the level table and the walk, on the headless screen: the tables it
// leaves, and the pixels of the root's figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "screen.h"

namespace {

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The explorer after start-up, its intro closed by one key.
void startExplorer() {
  state = Explorer{};
  headlessReset();
  headlessScript({"x"});
  startUp();
}

// The pixel of a logical point in the window (-400, -300) to (400, 300), rounded to nearest.
int column(long double x) {
  return static_cast<int>(std::nearbyintl((x + 400) * 639 / 800));
}
int row(long double y) {
  return static_cast<int>(std::nearbyintl((300 - y) * 479 / 600));
}

using Frame = std::vector<std::uint8_t>;

Frame currentFrame() {
  return Frame(&screenState.pixel[0][0], &screenState.pixel[0][0] + SCREEN_WIDTH * SCREEN_HEIGHT);
}

// The outline of the pixel rectangle between two logical corners, both ends included.
void outline(Frame& frame, long double x1, long double y1, long double x2, long double y2,
             int colour) {
  const int c1 = column(x1), c2 = column(x2), r1 = row(y2), r2 = row(y1);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      if (r == r1 || r == r2 || c == c1 || c == c2) frame[r * SCREEN_WIDTH + c] = colour;
}

std::string where(int index) {
  return "column " + std::to_string(index % SCREEN_WIDTH) + ", row " +
         std::to_string(index / SCREEN_WIDTH);
}

// ---------------------------------------------------------------------------------------------
// The level table

TEST(LevelTable, AfterStartUpSizesHalveFromOneHundredToLevelFifteen) {
  startExplorer();
  EXPECT_EQ(state.settings.NIV, 6) << "the table covers all levels although NIV is 6";
  for (int l = 0; l <= MAX_LEVEL; ++l) {
    SCOPED_TRACE("level " + std::to_string(l));
    EXPECT_EQ(bits(state.levelTable.size[l]), bits(static_cast<float>(std::ldexp(100.0, -l))));
    const float step = l == 0 ? 0.0f : static_cast<float>(std::ldexp(150.0, 1 - l));
    EXPECT_EQ(bits(state.levelTable.step[l]), bits(step));
  }
}

TEST(LevelTable, RebuildFollowsTheContractionFactor) {
  startExplorer();
  // The values CONTR takes on the way to its ends, and two between.
  for (float contr : {0.25f, 0.24999996f, 0.34999996f, 0.7f, 0.95000011f, 1.0000001f}) {
    SCOPED_TRACE("CONTR " + std::to_string(contr));
    state.settings.CONTR = contr;
    rebuildLevelTable();
    float size = 100;
    EXPECT_EQ(state.levelTable.size[0], 100);
    for (int l = 1; l <= MAX_LEVEL; ++l) {
      const float previous = size;
      size = static_cast<float>(static_cast<long double>(previous) * contr);
      EXPECT_EQ(bits(state.levelTable.size[l]), bits(size)) << "level " << l;
      EXPECT_EQ(bits(state.levelTable.step[l]),
                bits(static_cast<float>(static_cast<long double>(previous) + size)))
          << "level " << l;
    }
  }
  // At the top value the sizes grow, very slightly, from level to level.
  for (int l = 1; l <= MAX_LEVEL; ++l) {
    EXPECT_GT(state.levelTable.size[l], state.levelTable.size[l - 1]);
    EXPECT_LT(state.levelTable.size[l], 100.001f);
    EXPECT_NEAR(state.levelTable.step[l], 200, 0.01);
  }
}

// ---------------------------------------------------------------------------------------------
// The walk's own state

TEST(WalkState, EveryWalkLeavesTheLevelAndTheBranchCursorsAtZero) {
  startExplorer();
  const struct {
    float NIV, FIG;
    int hoek1Presses;  // presses of 3, each turning branch 1 by a further -10 degrees
  } cases[] = {{1, 6, 0}, {2, 0, 3}, {6, 6, 0}, {6, 2, 9}, {10, 6, 1}, {3, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("NIV " + std::to_string(c.NIV) + ", FIG " + std::to_string(c.FIG));
    state.settings.NIV = c.NIV;
    state.settings.FIG = c.FIG;
    for (int i = 0; i < c.hoek1Presses; ++i) {
      headlessScript({"3"});
      readKeyCommand();
    }
    drawPicture();
    EXPECT_EQ(state.currentLevel, 0);
    for (int l = 0; l <= MAX_LEVEL; ++l) EXPECT_EQ(state.branchCursor[l], 0) << "level " << l;
    // Row 0 of the node table, the root, is never written by the walk.
    for (int b = 0; b <= BRANCH_COUNT; ++b) {
      EXPECT_EQ(bits(state.nodeTable.x[0][b]), 0u);
      EXPECT_EQ(bits(state.nodeTable.y[0][b]), 0u);
      EXPECT_EQ(bits(state.nodeTable.heading[0][b]), 0u);
    }
  }
}

TEST(WalkState, NodeTableHoldsTheLastPathOfTheWalk) {
  // With NIV 2 and the defaults the last node is branch 3 of branch 3: (-150, 0) heading +90
  // degrees, then turned once more, to 180 degrees, which points down.
  startExplorer();
  state.settings.NIV = 2;
  drawPicture();
  EXPECT_NEAR(state.nodeTable.x[1][3], -150, 1e-4);
  EXPECT_NEAR(state.nodeTable.y[1][3], 0, 1e-4);
  EXPECT_NEAR(state.nodeTable.x[2][3], -150, 1e-4);
  EXPECT_NEAR(state.nodeTable.y[2][3], -75, 1e-4);
  EXPECT_EQ(bits(state.nodeTable.heading[2][3]),
            bits(static_cast<float>(static_cast<long double>(state.branchTable.turn[3]) +
                                    state.branchTable.turn[3])));
  EXPECT_EQ(bits(state.currentNode.x), bits(state.nodeTable.x[2][3]));
  EXPECT_EQ(bits(state.currentNode.y), bits(state.nodeTable.y[2][3]));
}

// ---------------------------------------------------------------------------------------------
// Pixels of the walk's figures

TEST(WalkPixels, DefaultPictureHasTheRootInColourElevenAtTheCentre) {
  startExplorer();
  drawPicture();
  EXPECT_EQ(screenState.pixel[240][320], 11);
  int rootColoured = 0;
  for (const auto& line : screenState.pixel)
    for (std::uint8_t p : line) rootColoured += p == 11;
  EXPECT_EQ(rootColoured, 1) << "FIG 6 draws the root as one pixel";
}

TEST(WalkPixels, RootSquareIsTheOutlineFromColumn240To399AndRow160To319) {
  startExplorer();
  state.settings.NIV = 1;
  state.settings.FIG = 2;
  drawPicture();
  const Frame frame = currentFrame();
  // The root's own colour lies only on its outline, never inside or elsewhere.
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    if (frame[i] != 11) continue;
    const int c = i % SCREEN_WIDTH, r = i / SCREEN_WIDTH;
    const bool onOutline = ((c == 240 || c == 399) && r >= 160 && r <= 319) ||
                           ((r == 160 || r == 319) && c >= 240 && c <= 399);
    ASSERT_TRUE(onOutline) << where(i);
  }
  for (int c : {240, 399})
    for (int r : {160, 319}) EXPECT_EQ(screenState.pixel[r][c], 11) << c << ", " << r;
  // The whole picture: the root's outline, then the three children of size 50 over it, each
  // touching the root where their sizes meet.
  Frame expected(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
  outline(expected, -100, -100, 100, 100, 11);
  outline(expected, 100, -50, 200, 50, 10);
  outline(expected, -50, 100, 50, 200, 15);
  outline(expected, -200, -50, -100, 50, 12);
  int differing = 0, first = -1;
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
    if (frame[i] != expected[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0) << "first at " << where(first);
}

TEST(WalkPixels, RootCircleHasARadiusOfEightyPixels) {
  startExplorer();
  state.settings.NIV = 1;
  state.settings.FIG = 0;
  drawPicture();
  int minColumn = SCREEN_WIDTH, maxColumn = -1, minRow = SCREEN_HEIGHT, maxRow = -1, count = 0;
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) {
      if (screenState.pixel[r][c] != 11) continue;
      ++count;
      minColumn = std::min(minColumn, c);
      maxColumn = std::max(maxColumn, c);
      minRow = std::min(minRow, r);
      maxRow = std::max(maxRow, r);
      const double distance = std::hypot(c - 320, r - 240);
      ASSERT_NEAR(distance, 80, 0.75) << "column " << c << ", row " << r;
    }
  // Branch 1 touches the root on the right, branch 2 on top, branch 3 on the left: the bottom
  // and the right end of the root's circle are its own.
  EXPECT_EQ(screenState.pixel[320][320], 11);
  EXPECT_EQ(screenState.pixel[240][400], 11);
  EXPECT_EQ(maxRow, 320);
  EXPECT_EQ(maxColumn, 400);
  EXPECT_GE(minRow, 160);
  EXPECT_GE(minColumn, 240);
  EXPECT_GT(count, 400) << "a whole circle, not a few points";
}

TEST(WalkPixels, StraightAnglesShowOnlyColourTwelveOverTheCoincidingSubtrees) {
  startExplorer();
  state.branchTable.turn[1] = 0;
  state.branchTable.turn[3] = 0;
  drawPicture();
  const double levelY[] = {150, 225, 262.5, 281.25, 290.625, 295.3125};
  int red = 0;
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) {
      const int p = screenState.pixel[r][c];
      if (p == 0) continue;
      if (p == 11) {
        EXPECT_TRUE(r == 240 && c == 320) << "the root only";
        continue;
      }
      ASSERT_EQ(p, 12) << "column " << c << ", row " << r << ": 10 and 15 lie underneath";
      ++red;
      bool onALevel = false;
      for (double y : levelY) onALevel = onALevel || r == row(y);
      EXPECT_TRUE(onALevel && (c == 319 || c == 320)) << "column " << c << ", row " << r;
    }
  EXPECT_EQ(red, 6) << "one point for each of levels 1 to 6";
}

}  // namespace
