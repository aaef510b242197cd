// SPDX-License-Identifier: GPL-2.0-only
// The pixels of a pixel operation, moved anywhere, are those the screen draws for it there; and a
// figure the reach maps tell sets no pixel left undecided sets none when it is drawn.
#include "reach_maps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "frame.h"
#include "headless.h"
#include "pixel_figures.h"
#include "screen.h"
#include "screen_pixels.h"

namespace {

using i64 = std::int64_t;

class ReachMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headlessReset();
    setGraphicsMode();
    setWindow(-400, -300, 400, 300);
  }
};

// Every pixel of the screen that has the colour.
std::set<std::pair<i64, i64>> pixelsOfColour(int colour) {
  std::set<std::pair<i64, i64>> pixels;
  for (i64 r = 0; r < SCREEN_HEIGHT; ++r)
    for (i64 c = 0; c < SCREEN_WIDTH; ++c)
      if (pixelsAre(c, r, c, r, colour)) pixels.insert({c, r});
  return pixels;
}

// A line, a box or a circle drawn at (c, r) sets the pixels of its list from (0, 0), moved to
// (c, r), that lie on the screen: whole, near the edges and mostly off the screen.
TEST_F(ReachMapsTest, PixelListsAreThePixelsDrawnWhereverMoved) {
  enum Kind { LINE, BOX, CIRCLE };
  struct Case {
    Kind kind;
    i64 a, b, c, d;  // the ends from (0, 0), or a circle's centre and radius
  };
  const Case cases[] = {
      {LINE, 0, 0, 137, 0},  {LINE, 0, 0, -69, 120}, {LINE, 5, -3, 70, 117}, {LINE, 0, 0, 1, 1},
      {LINE, 0, 0, 0, 0},    {LINE, 3, 4, 2, 3},     {LINE, 0, 0, 90, -91},  {LINE, -7, 2, 20, 4},
      {BOX, 0, 0, 159, 160}, {BOX, 4, 4, -30, 9},    {BOX, 0, 0, 0, 0},      {CIRCLE, 0, 0, 57, 0},
      {CIRCLE, 3, -2, 0, 0}, {CIRCLE, 0, 0, 1, 0},   {CIRCLE, 0, 0, -12, 0},
  };
  const std::pair<i64, i64> places[] = {{300, 200}, {2, 470}, {630, -40}, {-100, 100}};
  for (const Case& t : cases)
    for (const auto& [pc, pr] : places) {
      SCOPED_TRACE(::testing::Message() << "kind " << t.kind << " " << t.a << " " << t.b << " "
                                        << t.c << " " << t.d << " at " << pc << ", " << pr);
      static PixelList list;
      list.count = 0;
      list.full = false;
      clearScreen();
      if (t.kind == LINE) {
        linePixelList(t.a, t.b, t.c, t.d, list);
        drawPixelLine(t.a + pc, t.b + pr, t.c + pc, t.d + pr, 9);
      } else if (t.kind == BOX) {
        boxPixelList(t.a, t.b, t.c, t.d, list);
        drawPixelBox(t.a + pc, t.b + pr, t.c + pc, t.d + pr, 9);
      } else {
        circlePixelList(t.a, t.b, t.c, list);
        drawPixelCircle(t.a + pc, t.b + pr, t.c, 9);
      }
      ASSERT_FALSE(list.full);
      std::set<std::pair<i64, i64>> listed;
      for (int n = 0; n < list.count; ++n) {
        const i64 c = list.column[n] + pc, r = list.row[n] + pr;
        if (c >= 0 && c < SCREEN_WIDTH && r >= 0 && r < SCREEN_HEIGHT) listed.insert({c, r});
      }
      EXPECT_EQ(listed, pixelsOfColour(9));
    }
}

// A list too short for the operation's pixels is marked full.
TEST_F(ReachMapsTest, PixelListsTooShortAreMarkedFull) {
  static PixelList list;
  linePixelList(0, 0, PixelList::CAPACITY + 5, 3, list);
  EXPECT_TRUE(list.full);
  list = {};
  circlePixelList(0, 0, PixelList::CAPACITY, list);
  EXPECT_TRUE(list.full);
}

// A figure of kind F of one of a few shapes, at a random place around the screen.
template <FigureKind F>
FigurePixels randomFigure(std::mt19937& random) {
  std::uniform_int_distribution<int> column(-150, SCREEN_WIDTH + 10), row(-150, SCREEN_HEIGHT + 10),
      shape(0, 2);
  const i64 c = column(random), r = row(random);
  const int s = shape(random);
  FigurePixels p{};
  p.left = c, p.right = c + 40 + 17 * s, p.x = c + 20 + 8 * s;
  p.top = r, p.bottom = r + 35 + 11 * s, p.y = r + 18 + 5 * s;
  p.radius = 20 + 9 * s;
  return p;
}

// The figure moved by whole pixels so that one of its pixels, taken at random, lands on (c, r).
template <FigureKind F>
FigurePixels aimedAt(FigurePixels p, i64 c, i64 r, std::mt19937& random) {
  static PixelList list;
  list.count = 0;
  list.full = false;
  PixelListCanvas canvas{list};
  drawShape<F>(canvas, p, 0);
  const int n = static_cast<int>(random() % static_cast<std::uint32_t>(list.count));
  const i64 dc = c - list.column[n], dr = r - list.row[n];
  p.x += dc, p.left += dc, p.right += dc, p.parentX += dc;
  p.y += dr, p.top += dr, p.bottom += dr, p.parentY += dr;
  return p;
}

// Over a screen drawn but for scattered holes, figures are looked up before each is drawn: every
// figure the maps tell sets no pixel sets none, as the holes fill up and maps are made again, and
// in a second picture with other holes. Half of the figures are moved so that one of their pixels
// lands on a hole, so a map that leaves out a single pixel of its shape is caught; of the figures
// the maps let through, one in sixteen is drawn, so that holes stay open long enough for maps to
// be made several times. The maps must tell many figures so.
template <FigureKind F>
void expectFiguresToldUnreachingSetNothing(std::uint32_t seed) {
  static ReachMaps reach;
  std::mt19937 random(seed);
  int toldUnreaching = 0, setPixels = 0, aimedUnreaching = 0;
  for (int picture = 0; picture < 2; ++picture) {
    SCOPED_TRACE(::testing::Message() << "picture " << picture);
    clearScreen();
    ASSERT_TRUE(beginUnderpaint(0));
    std::vector<std::pair<i64, i64>> holes;
    for (i64 r = 0; r < SCREEN_HEIGHT; ++r)
      for (i64 c = 0; c < SCREEN_WIDTH; ++c)
        if (random() % 200 != 0)
          plotPixel(c, r, 5);
        else
          holes.emplace_back(c, r);
    std::uint32_t set;
    ASSERT_LE(undecidedPixelCount(set), ReachMaps::LISTED);
    for (int n = 0; n < 60000; ++n) {
      if (n % 64 == 0) reach.refresh();
      FigurePixels p = randomFigure<F>(random);
      const bool aimed = n % 2 == 0;
      if (aimed) {
        const auto& [c, r] = holes[random() % holes.size()];
        p = aimedAt<F>(p, c, r, random);
      }
      const bool reaches = !reach.active || reach.mayReach<F>(p);
      if (reaches && random() % 16 != 0) continue;
      const std::int64_t before = undecidedPixelCount(set);
      PixelCanvas canvas;
      drawShape<F>(canvas, p, 1 + n % 15);
      const bool set1 = undecidedPixelCount(set) != before;
      if (!reaches) {
        ++toldUnreaching;
        aimedUnreaching += aimed;
        ASSERT_FALSE(set1) << "figure " << n << " at " << p.left << ", " << p.top;
      }
      setPixels += set1;
    }
    endOverlay();
    mergeOverlay();
  }
  EXPECT_GT(toldUnreaching, 20000);
  EXPECT_GT(aimedUnreaching, 5000);
  EXPECT_GT(setPixels, 100);
}

TEST_F(ReachMapsTest, TrianglesToldUnreachingSetNothing) {
  expectFiguresToldUnreachingSetNothing<FIGURE_TRIANGLE_DOWN>(1);
}
TEST_F(ReachMapsTest, RhombiToldUnreachingSetNothing) {
  expectFiguresToldUnreachingSetNothing<FIGURE_RHOMBUS>(2);
}
TEST_F(ReachMapsTest, CirclesToldUnreachingSetNothing) {
  expectFiguresToldUnreachingSetNothing<FIGURE_CIRCLE>(3);
}

}  // namespace
