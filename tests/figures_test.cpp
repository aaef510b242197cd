// SPDX-License-Identifier: GPL-2.0-only
// figures_test.cpp - drawFigure's calls for every base figure, and the walk's sequence of
// figures, seen through the recording fake of the screen services (recording_screen.cpp).
//
// Coordinates are compared bit for bit: every value handed to a drawing operation is the float
// rounding of one sum or difference of the node's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "explorer.h"
#include "fast_renderer.h"
#include "plain_picture.h"
#include "recording_screen.h"
#include "screen.h"

namespace figures_test {

// Rounded to float once, here. The corner offsets in expectedFigure start from this float, and an
// unrounded pi could change their last bits.
const float STARTUP_PI = static_cast<float>(std::atan(1.0L) * 4);

// Copies the representation, so a comparison of the results tells 0 from -0, which == on floats
// does not.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// One call as text with every argument in hexadecimal floating point, so that two lists
// compare bit for bit and a difference shows which value it is.
std::string describe(const ScreenCall& call) {
  // Only the name and the numeric arguments enter the text; the third member of ScreenCall is left
  // out and so never makes two calls differ.
  std::string out = call.name + "(";
  char buffer[64];
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    // Every float converts to double exactly and %a prints it without rounding, so equal text
    // means equal values, the sign of zero included.
    std::snprintf(buffer, sizeof buffer, "%s%a", i ? ", " : "", static_cast<double>(call.args[i]));
    out += buffer;
  }
  return out + ")";
}

std::vector<std::string> describe(const std::vector<ScreenCall>& calls) {
  std::vector<std::string> out;
  for (const ScreenCall& call : calls) out.push_back(describe(call));
  return out;
}

// Keeps the recorded order and drops every other kind of call, such as setWindow.
std::vector<ScreenCall> drawingCalls() {
  std::vector<ScreenCall> out;
  for (const ScreenCall& call : screenCalls)
    if (call.name == "drawLine" || call.name == "drawBox" || call.name == "drawCircle" ||
        call.name == "plotPoint")
      out.push_back(call);
  return out;
}

// The float results of one sum or difference, evaluated in long double and rounded once.
float add(float a, float b) {
  return static_cast<float>(static_cast<long double>(a) + b);
}
float sub(float a, float b) {
  return static_cast<float>(static_cast<long double>(a) - b);
}

// The colour is stored as a float behind the coordinates, because a call holds all its arguments
// in one list. Here it is args[4]; for a point it is args[2].
ScreenCall line(float x1, float y1, float x2, float y2, int c) {
  return {"drawLine", {x1, y1, x2, y2, static_cast<float>(c)}, ""};
}
ScreenCall box(float x1, float y1, float x2, float y2, int c) {
  return {"drawBox", {x1, y1, x2, y2, static_cast<float>(c)}, ""};
}
ScreenCall circle(float x, float y, float r, int c) {
  return {"drawCircle", {x, y, r, static_cast<float>(c)}, ""};
}
ScreenCall point(float x, float y, int c) {
  return {"plotPoint", {x, y, static_cast<float>(c)}, ""};
}

// The explorer after start-up, its intro closed by one key, with the record emptied.
void startExplorer() {
  // The whole state is replaced first, so nothing a previous test set in the settings or tables
  // remains. The key must be queued before startUp, which reads it to close the intro.
  state = Explorer{};
  resetRecordingScreen();
  fakeKeys = {"x"};
  startUp();
  // The recording screen keeps one sequence of calls: every picture is walked by this thread.
  setFastRendererThreads(1);
  // Emptied last, so that a test sees only the calls it causes itself.
  screenCalls.clear();
  drawingCallCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(StartUpCalls, OpensTheScreenAndSetsTheWindowOnceBeforeAnythingIsDrawn) {
  // Repeats the steps of startExplorer without calling it, because that helper empties the record
  // this test looks at.
  state = Explorer{};
  resetRecordingScreen();
  fakeKeys = {"x"};
  startUp();
  ASSERT_GE(screenCalls.size(), 2u);
  EXPECT_EQ(describe(screenCalls[0]), "setGraphicsMode()");
  EXPECT_EQ(describe(screenCalls[1]),
            describe(ScreenCall{"setWindow", {-400, -300, 400, 300}, ""}));
  int windows = 0;
  // Each comparison adds 0 or 1, so the sum is the number of setWindow calls in the whole
  // start-up, not just at the position checked above.
  for (const ScreenCall& call : screenCalls) windows += call.name == "setWindow";
  EXPECT_EQ(windows, 1);
  EXPECT_TRUE(drawingCalls().empty()) << "start-up draws no figure before the first picture";
  EXPECT_TRUE(fakeKeys.empty()) << "the intro's closing key is read during start-up";
}

// ---------------------------------------------------------------------------------------------
// The base figures

struct FigureNode {
  const char* label;
  // Initialized in the order x, y, parentX, parentY, size, colourIndex.
  CurrentNode node;
  int colour;  // the colour of its colour index: 11 for the root, 10, 15, 12 for the branches
};

// Most values force rounding: 150.3f + 12.34f, for example, has no exact float result, so a sum
// worked out another way can show in the last bit. The size of branch 3 is 100 / 2^15, what
// halving from 100 gives at level 15.
const FigureNode FIGURE_NODES[] = {
    {"root", {0, 0, 0, 0, 100, 0}, 11},
    {"branch 1", {150.3f, -75.7f, 112.9f, -60.1f, 12.34f, 1}, 10},
    {"branch 2", {-0.1f, 281.17f, 0.3f, 262.5f, 3.3333333f, 2}, 15},
    {"branch 3", {-201.99f, 0.7f, -150, 0, 0.0030517578f, 3}, 12},
};

// The calls FIG makes for a node, worked out from the figure's corners.
std::vector<ScreenCall> expectedFigure(int fig, const CurrentNode& n, int c) {
  // The order of the calls and the direction of each line are part of the expectation, since the
  // lists are compared element by element.
  const float x = n.x, y = n.y, s = n.size;
  // The division, cosine, sine and product are done in long double, and a and b are each rounded
  // to float once. For a size of 40, a is about 34.64 (half the base) and b about 20 (the distance
  // from centre to base).
  const long double angle = static_cast<long double>(STARTUP_PI) / 6;
  const float a = static_cast<float>(s * std::cos(angle));
  const float b = static_cast<float>(s * std::sin(angle));
  switch (fig) {
    case 0:
      return {circle(x, y, s, c)};
    case 1:
      // Runs from the apex to the right base corner, along the base to the left, and back up.
      // Around 10, 20 with size 40 that is 10, 60, then about 44.64, 0, then about -24.64, 0.
      return {line(x, add(y, s), add(x, a), sub(y, b), c),
              line(add(x, a), sub(y, b), sub(x, a), sub(y, b), c),
              line(sub(x, a), sub(y, b), x, add(y, s), c)};
    case 2:
      return {box(sub(x, s), sub(y, s), add(x, s), add(y, s), c)};
    case 3:
      // Unlike figure 1, this one starts at the left end of its level side and reaches the apex,
      // at y - s, second.
      return {line(sub(x, a), add(y, b), add(x, a), add(y, b), c),
              line(add(x, a), add(y, b), x, sub(y, s), c),
              line(x, sub(y, s), sub(x, a), add(y, b), c)};
    case 4:
      return {line(sub(x, s), y, add(x, s), y, c), line(x, sub(y, s), x, add(y, s), c)};
    case 5:
      // Runs from the parent to the node; the size plays no part.
      return {line(n.parentX, n.parentY, x, y, c)};
    case 6:
      return {point(x, y, c)};
    case 7:
      // Goes left, top, right, bottom and back to the left corner.
      return {line(sub(x, s), y, x, add(y, s), c), line(x, add(y, s), add(x, s), y, c),
              line(add(x, s), y, x, sub(y, s), c), line(x, sub(y, s), sub(x, s), y, c)};
  }
  return {};
}

TEST(DrawFigure, EveryFigureMakesItsCallsInOrderWithExactCoordinatesAndColour) {
  startExplorer();
  for (const FigureNode& fn : FIGURE_NODES) {
    for (int fig = 0; fig < FIGURE_COUNT; ++fig) {
      SCOPED_TRACE(std::string(fn.label) + ", FIG " + std::to_string(fig));
      state.settings.FIG = static_cast<float>(fig);
      state.currentNode = fn.node;
      screenCalls.clear();
      drawFigure();
      // Compares the complete record, not drawingCalls(), so an additional call of any kind fails
      // as well.
      EXPECT_EQ(describe(screenCalls), describe(expectedFigure(fig, fn.node, fn.colour)));
    }
  }
}

TEST(DrawFigure, TriangleCornersLieOnTheCircleOfTheNodeSize) {
  // Independent of the exact rounding: the base corners of FIG 1 lie at radius s below the
  // centre and 30 degrees off the horizontal, the apex straight above.
  startExplorer();
  state.settings.FIG = 1;
  state.currentNode = {10, 20, 0, 0, 40, 2};
  drawFigure();
  const std::vector<ScreenCall> calls = drawingCalls();
  ASSERT_EQ(calls.size(), 3u);
  // args[2] and args[3] are the end of the first line, the right base corner: 40 * sqrt(3) / 2 is
  // about 34.64 beside the centre and 20 below it.
  EXPECT_NEAR(calls[0].args[2] - 10, 40 * std::sqrt(3.0) / 2, 1e-4);  // x + a
  EXPECT_NEAR(calls[0].args[3] - 20, -20, 1e-4);                      // y - b
  EXPECT_EQ(calls[0].args[1], 60);                                    // apex y + s
}

TEST(DrawFigure, ChangesNothingThatTheWalkOrTheSettingsHold) {
  startExplorer();
  for (int fig = 0; fig < FIGURE_COUNT; ++fig) {
    SCOPED_TRACE("FIG " + std::to_string(fig));
    state.settings.FIG = static_cast<float>(fig);
    state.currentNode = FIGURE_NODES[1].node;
    // A full copy taken before the call. The members are then compared byte by byte, so even a
    // change from 0 to -0 would be noticed.
    const Explorer before = state;
    drawFigure();
    EXPECT_EQ(std::memcmp(&before.settings, &state.settings, sizeof state.settings), 0);
    EXPECT_EQ(std::memcmp(&before.branchTable, &state.branchTable, sizeof state.branchTable), 0);
    EXPECT_EQ(std::memcmp(&before.levelTable, &state.levelTable, sizeof state.levelTable), 0);
    EXPECT_EQ(std::memcmp(&before.nodeTable, &state.nodeTable, sizeof state.nodeTable), 0);
    EXPECT_EQ(std::memcmp(&before.currentNode, &state.currentNode, sizeof state.currentNode), 0);
    EXPECT_EQ(std::memcmp(before.branchCursor, state.branchCursor, sizeof state.branchCursor), 0);
    EXPECT_EQ(bits(before.currentLevel), bits(state.currentLevel));
  }
}

TEST(DrawFigure, FigureNumbersOutsideZeroToSevenDrawNothing) {
  startExplorer();
  // The fractions matter: truncated to an integer, 0.5 and -0.25 would become figure 0 and 6.5
  // figure 6. A figure number therefore has to be matched exactly.
  const float outside[] = {-1, 8, 9, 15, 0.5f, 6.5f, -0.25f, 1e9f};
  for (float fig : outside) {
    SCOPED_TRACE("FIG " + std::to_string(fig));
    state.settings.FIG = fig;
    state.currentNode = FIGURE_NODES[2].node;
    screenCalls.clear();
    drawFigure();
    EXPECT_TRUE(screenCalls.empty()) << describe(screenCalls).size() << " calls";
  }
}

TEST(DrawFigure, ColourFollowsTheColourIndexThroughTheBranchTable) {
  // Colours come from BranchTable.colour, not from fixed numbers: a changed table shows.
  startExplorer();
  state.settings.FIG = 6;
  const int expected[] = {11, 10, 15, 12};
  // Index 0 is the root and 1 to BRANCH_COUNT are the branches, hence the <=.
  for (int i = 0; i <= BRANCH_COUNT; ++i) {
    state.currentNode = {1, 2, 0, 0, 5, static_cast<float>(i)};
    screenCalls.clear();
    drawFigure();
    ASSERT_EQ(screenCalls.size(), 1u);
    EXPECT_EQ(screenCalls[0].args[2], expected[i]) << "colour index " << i;
  }
  // Replaces the 15 of branch 2 after start-up, so a colour remembered from before would be found
  // out.
  state.branchTable.colour[2] = 5;
  state.currentNode.colourIndex = 2;
  screenCalls.clear();
  drawFigure();
  ASSERT_EQ(screenCalls.size(), 1u);
  EXPECT_EQ(screenCalls[0].args[2], 5);
}

// ---------------------------------------------------------------------------------------------
// The walk, seen one figure at a time

std::vector<CurrentNode> seenNodes;
// Runs from the drawing hook while state.currentNode still holds the node being drawn. It adds one
// entry per drawing call, so it gives one entry per node only with a figure made of a single call.
void captureNode() {
  seenNodes.push_back(state.currentNode);
}

// Walks once with FIG 6 (one point per node) and returns the node of every figure in order.
std::vector<CurrentNode> walkNodes() {
  // Overwrites the caller's FIG and leaves it at 6 afterwards.
  state.settings.FIG = 6;
  seenNodes.clear();
  // Emptied together with seenNodes, so that with recording on, point i of the record belongs to
  // node i of the result.
  screenCalls.clear();
  drawingHook = captureNode;
  walkTree();
  // Detached again, or later drawing would go on adding to seenNodes.
  drawingHook = nullptr;
  return seenNodes;
}

// A finished walk must leave the level and all branch cursors at 0, the state in which the next
// walk starts.
void expectWalkStateAtRest() {
  EXPECT_EQ(state.currentLevel, 0);
  for (int l = 0; l <= MAX_LEVEL; ++l) EXPECT_EQ(state.branchCursor[l], 0) << "level " << l;
}

// The sum 1 + 3 + 9 + ... + 3^niv equals (3^(niv + 1) - 1) / 2; for niv 6 that is (2187 - 1) / 2 =
// 1093. pow returns a floating-point value, so it is rounded before the integer arithmetic.
long nodesUpTo(int niv) {
  return (std::lround(std::pow(3, niv + 1)) - 1) / 2;
}

// Lives outside the test because the hook takes no arguments and has no other place to keep its
// result.
float smallestSize;
void trackSmallestSize() {
  smallestSize = std::min(smallestSize, state.currentNode.size);
}

TEST(WalkSequence, DrawsEveryNodeOfLevelsZeroToNivOnce) {
  startExplorer();
  // NIV 15 makes more than 21 million calls, too many to store. The call count and the hook work
  // without the record.
  screenRecording = false;
  for (int niv : {1, 2, 6, 15}) {
    SCOPED_TRACE("NIV " + std::to_string(niv));
    state.settings.NIV = static_cast<float>(niv);
    drawingCallCount = 0;
    // Infinity, so that the first node drawn replaces it whatever its size.
    smallestSize = std::numeric_limits<float>::infinity();
    drawingHook = trackSmallestSize;
    walkTree();
    drawingHook = nullptr;
    // Counts calls, which equals the number of nodes because the default figure is the single
    // point.
    EXPECT_EQ(drawingCallCount, nodesUpTo(niv));
    // The deepest figures are those of level NIV, and none deeper.
    EXPECT_EQ(bits(smallestSize), bits(state.levelTable.size[niv]));
    expectWalkStateAtRest();
  }
  // Checks the formula itself against fixed numbers, since the loop relies on it.
  EXPECT_EQ(nodesUpTo(6), 1093);
  EXPECT_EQ(nodesUpTo(15), 21523360);
}

TEST(WalkSequence, LoweringNivFromFifteenToOneDrawsFourFigures) {
  startExplorer();
  screenRecording = false;
  state.settings.NIV = 15;
  // Fills the walk's state down to level 15 first, so anything left over from the deep levels
  // would show in the short walk that follows.
  walkTree();
  screenRecording = true;
  state.settings.NIV = 1;
  const std::vector<CurrentNode> nodes = walkNodes();
  ASSERT_EQ(nodes.size(), 4u);
  // Branch 1 goes right, branch 2 straight up and branch 3 left, each 150 from the root.
  const float expected[4][2] = {{0, 0}, {150, 0}, {0, 150}, {-150, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(nodes[i].x, expected[i][0], 1e-4) << "figure " << i;
    EXPECT_NEAR(nodes[i].y, expected[i][1], 1e-4) << "figure " << i;
    EXPECT_EQ(nodes[i].colourIndex, i) << "branch order 1, 2, 3";
  }
}

// Positions are compared with a tolerance, since the quarter turns go through rounded angles.
// Sizes are compared exactly: halving 100 loses nothing in a float.
struct ExpectedNode {
  double x, y, parentX, parentY, size;
};

// With the defaults: the root, down branch 1 to level 6, and back up.
const ExpectedNode FIRST_TEN[] = {
    {0, 0, 0, 0, 100},
    {150, 0, 0, 0, 50},
    {150, -75, 150, 0, 25},
    {112.5, -75, 150, -75, 12.5},
    {112.5, -56.25, 112.5, -75, 6.25},
    {121.875, -56.25, 112.5, -56.25, 3.125},
    {121.875, -60.9375, 121.875, -56.25, 1.5625},
    {126.5625, -56.25, 121.875, -56.25, 1.5625},
    {121.875, -51.5625, 121.875, -56.25, 1.5625},
    {112.5, -46.875, 112.5, -56.25, 3.125},
};

TEST(WalkSequence, FirstTenFiguresWithTheDefaults) {
  startExplorer();
  const std::vector<CurrentNode> nodes = walkNodes();
  ASSERT_GE(nodes.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("figure " + std::to_string(i));
    const ExpectedNode& e = FIRST_TEN[i];
    EXPECT_NEAR(nodes[i].x, e.x, 1e-4);
    EXPECT_NEAR(nodes[i].y, e.y, 1e-4);
    EXPECT_NEAR(nodes[i].parentX, e.parentX, 1e-4);
    EXPECT_NEAR(nodes[i].parentY, e.parentY, 1e-4);
    EXPECT_EQ(nodes[i].size, e.size);
    // All nodes below a level-1 node carry its index, whichever way they turn later, so figures 1
    // to 9 all have 1.
    EXPECT_EQ(nodes[i].colourIndex, i == 0 ? 0 : 1);
  }
  // The root is exactly at the origin and is its own parent.
  EXPECT_EQ(bits(nodes[0].x), bits(0.0f));
  EXPECT_EQ(bits(nodes[0].y), bits(0.0f));
  EXPECT_EQ(bits(nodes[0].parentX), bits(0.0f));
  EXPECT_EQ(bits(nodes[0].parentY), bits(0.0f));
}

TEST(WalkSequence, LevelOneNodesAndTheChildrenOfTheFirst) {
  startExplorer();
  const std::vector<CurrentNode> nodes = walkNodes();
  ASSERT_EQ(nodes.size(), 1093u);
  // Pre-order: a level-1 subtree of NIV 6 holds 364 nodes, a level-2 subtree 121.
  const struct {
    // The position in pre-order. The level-1 nodes are 364 apart (1, 365, 729), and the children
    // of the first start right after it, 121 apart (2, 123, 244).
    std::size_t index;
    double x, y, size;
    float colourIndex;
  } expected[] = {
      {1, 150, 0, 50, 1},   {365, 0, 150, 50, 2}, {729, -150, 0, 50, 3},
      {2, 150, -75, 25, 1}, {123, 225, 0, 25, 1}, {244, 150, 75, 25, 1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE("figure " + std::to_string(e.index));
    EXPECT_NEAR(nodes[e.index].x, e.x, 1e-4);
    EXPECT_NEAR(nodes[e.index].y, e.y, 1e-4);
    EXPECT_EQ(nodes[e.index].size, e.size);
    EXPECT_EQ(nodes[e.index].colourIndex, e.colourIndex);
  }
}

TEST(WalkSequence, DefaultTreeExtentAndBranchColours) {
  startExplorer();
  const std::vector<CurrentNode> nodes = walkNodes();
  // Taken from the same walk, whose calls walkNodes leaves in the record.
  const std::vector<ScreenCall> points = drawingCalls();
  ASSERT_EQ(nodes.size(), 1093u);
  ASSERT_EQ(points.size(), 1093u);
  // Starting from 0 is correct because the root, at 0, 0, is part of the tree.
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::map<float, int> perIndex;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const CurrentNode& n = nodes[i];
    minX = std::min(minX, n.x);
    maxX = std::max(maxX, n.x);
    minY = std::min(minY, n.y);
    maxY = std::max(maxY, n.y);
    ++perIndex[n.colourIndex];
    // Pre-order: the root, then the whole subtree of branch 1, then 2, then 3.
    const float expectedIndex = i == 0 ? 0 : static_cast<float>(1 + (i - 1) / 364);
    ASSERT_EQ(n.colourIndex, expectedIndex) << "figure " << i;
    const int expectedColour[] = {11, 10, 15, 12};
    ASSERT_EQ(points[i].args[2], expectedColour[index(expectedIndex)]) << "figure " << i;
    ASSERT_EQ(bits(points[i].args[0]), bits(n.x)) << "the point is the node's centre";
    ASSERT_EQ(bits(points[i].args[1]), bits(n.y)) << "the point is the node's centre";
  }
  // The straight run is 150 + 75 + 37.5 + 18.75 + 9.375 + 4.6875 = 295.3125. Downwards a path must
  // first go 150 sideways, which leaves 295.3125 - 150 = 145.3125.
  EXPECT_NEAR(minX, -295.3125, 1e-4);
  EXPECT_NEAR(maxX, 295.3125, 1e-4);
  EXPECT_NEAR(minY, -145.3125, 1e-4);
  EXPECT_NEAR(maxY, 295.3125, 1e-4);
  EXPECT_EQ(perIndex[0], 1);
  EXPECT_EQ(perIndex[1], 364);
  EXPECT_EQ(perIndex[2], 364);
  EXPECT_EQ(perIndex[3], 364);
}

TEST(WalkSequence, StraightAnglesPutEveryLevelOnOnePointWithColourTwelveOnTop) {
  startExplorer();
  // With no turn left in branches 1 and 3, every child continues straight up from its parent.
  state.branchTable.turn[1] = 0;
  state.branchTable.turn[3] = 0;
  const std::vector<CurrentNode> nodes = walkNodes();
  const std::vector<ScreenCall> points = drawingCalls();
  ASSERT_EQ(points.size(), 1093u);
  // One point per level, the same float position for all 3^l nodes of level l.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<int>> colours;
  for (const ScreenCall& p : points)
    colours[{bits(p.args[0]), bits(p.args[1])}].push_back(static_cast<int>(p.args[2]));
  // Seven positions for levels 0 to 6. The keys are bit patterns, so a last-bit difference between
  // two nodes of one level would make an eighth.
  ASSERT_EQ(colours.size(), 7u);
  std::map<float, float> yBySize;
  for (const CurrentNode& n : nodes) yBySize[n.size] = n.y;
  const double levelY[] = {0, 150, 225, 262.5, 281.25, 290.625, 295.3125};
  for (int l = 0; l <= 6; ++l) {
    // Must equal the node's size exactly, because it is the key for the lookup; the repeated
    // halving of 100 makes that possible.
    const float size = static_cast<float>(100 / std::pow(2, l));
    EXPECT_NEAR(yBySize[size], levelY[l], 1e-4) << "level " << l;
  }
  for (const auto& [position, seq] : colours) {
    float x, y;
    std::memcpy(&x, &position.first, sizeof x);
    std::memcpy(&y, &position.second, sizeof y);
    EXPECT_NEAR(x, 0, 1e-4);
    // Only the root's position is drawn once; level l is drawn 3^l times.
    if (seq.size() == 1) {
      EXPECT_EQ(seq[0], 11) << "the root";
      continue;
    }
    // The three coinciding subtrees come in colours 10, 15, 12, a third each.
    const int order[] = {10, 15, 12};
    // At level 2, for instance, the nine points come as three of 10, three of 15 and three of 12.
    // Since 12 is drawn last, it is the colour that stays visible.
    const std::size_t third = seq.size() / 3;
    ASSERT_EQ(seq.size(), 3 * third);
    for (std::size_t i = 0; i < seq.size(); ++i)
      ASSERT_EQ(seq[i], order[i / third]) << "y " << y << ", drawn " << i;
    EXPECT_EQ(seq.back(), 12);
  }
}

TEST(WalkSequence, TwoWalksWithTheSameSettingsMakeTheSameCalls) {
  startExplorer();
  state.settings.NIV = 5;
  state.settings.SCALE = 1.3f;
  state.branchTable.turn[1] = -2.0943952f;
  state.settings.CONTR = 0.6f;
  // The settings are assigned directly, not through key commands, so the level table has to be
  // brought up to date by hand. Changing NIV alone needs no rebuild, as the tests above show.
  rebuildLevelTable();
  for (int fig : {1, 5}) {
    SCOPED_TRACE("FIG " + std::to_string(fig));
    state.settings.FIG = static_cast<float>(fig);
    screenCalls.clear();
    walkTree();
    // Kept as text because the record is emptied before the second walk.
    const std::vector<std::string> first = describe(screenCalls);
    screenCalls.clear();
    walkTree();
    EXPECT_EQ(describe(screenCalls), first);
    // 364 nodes: three lines per triangle, one per branch line.
    EXPECT_EQ(first.size(), (fig == 1 ? 3u : 1u) * 364u);
  }
}

// ---------------------------------------------------------------------------------------------
// The walk against the plain reference walk

std::vector<PlainNode> plainNodes(const PlainSettings& s) {
  // plainWalk hands its last argument back to the callback as void*, which is how the lambda,
  // having no captures, reaches the list.
  std::vector<PlainNode> out;
  plainWalk(
      s, [](const PlainNode& n, void* c) { static_cast<std::vector<PlainNode>*>(c)->push_back(n); },
      &out);
  return out;
}

struct ReferenceCase {
  float NIV, CONTR, SCALE;
  // A sum of rounded float steps can differ in its last bit from the same angle converted once, so
  // the way an angle is reached matters in a comparison by bits.
  int hoek1, hoek3;  // degrees, reached in steps of 10 from -90 and +90
};

// Run one after the other in one explorer, so that every change between two walks must show.
const ReferenceCase REFERENCE_CASES[] = {
    {6, 0.5f, 1, -90, 90},        {7, 0.7f, 1.5f, -120, 120},   {5, 1.0000001f, 0.5f, -350, 10},
    {12, 0.35f, 2, -10, 350},     {9, 0.25f, 1, -360, 360},     {8, 0.95f, 1.1f, 0, 0},
    {10, 0.45f, 0.7f, -230, 170}, {10, 0.45f, 0.7f, -240, 170}, {6, 0.5f, 1, -90, 90},
};

TEST(WalkSequence, SameFiguresBitForBitAsThePlainReferenceWalk) {
  startExplorer();
  // The largest case, NIV 12, has 797161 nodes; they are collected through the hook, so the record
  // of calls can stay off.
  screenRecording = false;
  for (const ReferenceCase& c : REFERENCE_CASES) {
    SCOPED_TRACE("NIV " + std::to_string(c.NIV) + " CONTR " + std::to_string(c.CONTR) + " SCALE " +
                 std::to_string(c.SCALE) + " HOEK1 " + std::to_string(c.hoek1) + " HOEK3 " +
                 std::to_string(c.hoek3));
    PlainSettings plain = plainSettingsWithAngles(6, c.NIV, c.CONTR, c.hoek1, c.hoek3);
    plain.SCALE = c.SCALE;
    state.settings.NIV = c.NIV;
    state.settings.CONTR = c.CONTR;
    state.settings.SCALE = c.SCALE;
    // Both walks receive the very same float angles, so any difference found lies in the walking
    // and not in the settings.
    state.branchTable.turn[1] = plain.HOEK1;
    state.branchTable.turn[3] = plain.HOEK3;
    rebuildLevelTable();
    const std::vector<CurrentNode> nodes = walkNodes();
    const std::vector<PlainNode> expected = plainNodes(plain);
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(nodes.size(), expected.size());
    // Differences are counted and reported once per case, instead of up to hundreds of thousands
    // of separate failures.
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const CurrentNode& n = nodes[i];
      const PlainNode& e = expected[i];
      const bool same = bits(n.x) == bits(e.x) && bits(n.y) == bits(e.y) &&
                        bits(n.parentX) == bits(e.parentX) && bits(n.parentY) == bits(e.parentY) &&
                        bits(n.size) == bits(e.size) && n.colourIndex == e.colourIndex;
      // The && increments the count only for a differing node, so `first` is set at the first
      // difference and never again. If there is none it stays 0, and the message still refers to a
      // valid node, the root.
      if (!same && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at figure " << first << ": (" << nodes[first].x << ", "
                             << nodes[first].y << ") instead of (" << expected[first].x << ", "
                             << expected[first].y << ")";
    // The next case walks with the same state, so it has to be at rest here.
    expectWalkStateAtRest();
  }
}

}  // namespace figures_test
