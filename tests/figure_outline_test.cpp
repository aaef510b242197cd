// SPDX-License-Identifier: GPL-2.0-only
// Which pixels a figure drawn from pixel estimates can reach: every pixel the screen draws for
// it passes the outline test, and pixels well inside or away from the outline do not.
#include "figure_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "frame.h"
#include "headless.h"
#include "pixel_figures.h"
#include "screen.h"
#include "screen_pixels.h"

namespace {

using i64 = std::int64_t;

// Positions are in pixels, with columns growing to the right. `up` and `down` are signed: both are
// negated in half the trials, so the figure's top then has the larger row.
struct Trial {
  double qc, qr;            // the centre's estimates
  double across, up, down;  // the outline around them
  double parentC, parentR;  // a branch's parent's estimates
  // The furthest a drawn point may lie from its estimate, per axis, before it is rounded to a
  // pixel.
  double slackC, slackR;
  i64 radius;
};

// Draws the figure of kind F whose every point lies within the slack of its estimate, as the
// screen maps it: each point rounded to its pixel.
template <FigureKind F>
void drawTrial(const Trial& t, std::mt19937& random, int colour) {
  // Each call of `column` or `row` takes a new value, so the edges and the centre shift
  // independently and a drawn figure need not be symmetrical about its centre.
  std::uniform_real_distribution<double> unit(-1, 1);
  // An estimate of 200.4 with slack 0.25 and a random value of 0.8 becomes 200.6 and lands on
  // column 201, though 200.4 alone would round to 200. The slack therefore has to enter the
  // distance allowed by the test.
  const auto column = [&](double q) { return std::lrint(q + t.slackC * unit(random)); };
  const auto row = [&](double q) { return std::lrint(q + t.slackR * unit(random)); };
  FigurePoints<Pixel> p{};
  p.x = column(t.qc), p.y = row(t.qr);
  p.left = column(t.qc - t.across), p.right = column(t.qc + t.across);
  p.top = row(t.qr - t.up), p.bottom = row(t.qr + t.down);
  p.parentX = column(t.parentC), p.parentY = row(t.parentR);
  p.radius = t.radius;
  PixelCanvas canvas;
  drawShape<F>(canvas, p, colour);
}

// Works in one direction only: each pixel found in the trial's colour must pass the outline test,
// while a pixel that passes without having been drawn is no failure here. The other direction is
// covered by PixelsAwayFromTheOutlineAreNotReached.
template <FigureKind F>
void expectEveryDrawnPixelReached(std::uint32_t seed) {
  // A fixed seed repeats the same trials on every run with the same standard library, so the trial
  // number in a failure message can be found again.
  std::mt19937 random(seed);
  // With extents below 130, these centres keep the points between columns 50 and 590 and rows 10
  // and 470, before slack and rounding.
  std::uniform_real_distribution<double> centreC(180, 460), centreR(140, 340), slack(0, 0.25),
      large(0, 130), small(0, 3), fraction(0, 1);
  std::uniform_int_distribution<int> radius(0, 120);
  int drawn = 0;
  for (int n = 0; n < 400; ++n) {
    // Odd trials have extents below 3 pixels and a radius of 0 to 2, where rounding shifts a point
    // by a large part of the figure's size.
    const bool tiny = n % 2 == 1;
    auto size = [&] { return tiny ? small(random) : large(random); };
    // Initializers in braces are evaluated from left to right, so the order in which the random
    // values are taken is fixed. The parent's estimates start at 0 because they depend on the
    // centre and are filled in below.
    Trial t{centreC(random),
            centreR(random),
            size(),
            size(),
            size(),
            0,
            0,
            slack(random),
            slack(random),
            tiny ? radius(random) % 3 : radius(random)};
    // Of every four trials, 0 and 1 keep their signs and 2 and 3 are flipped, so large and tiny
    // figures both occur in both directions.
    if (n % 4 >= 2) t.up = -t.up, t.down = -t.down;  // rows that run upwards
    t.parentC = t.qc + (fraction(random) - 0.5) * 2 * size();
    t.parentR = t.qr + (fraction(random) - 0.5) * 2 * size();
    // Colours repeat after 15 trials (n = 0 and n = 15 both use 1), so pixels left from an earlier
    // trial would be taken for this one's.
    clearScreen();
    const int colour = 1 + n % 15;
    drawTrial<F>(t, random, colour);
    // The outline comes from the unshifted estimates, not from the points actually drawn; `near`
    // makes up for the difference by adding the slack of both axes.
    const FigureOutline outline = figureOutline<F>(t.across, t.up, t.down, double(t.radius));
    const double near = OUTLINE_NEAR + t.slackC + t.slackR;
    // Every pixel drawn lies within this many of the centre's estimates.
    const double reach = std::max({t.across, std::fabs(t.up), std::fabs(t.down), double(t.radius),
                                   std::fabs(t.parentC - t.qc), std::fabs(t.parentR - t.qr)}) +
                         3;
    // Clamped to the screen because r and c index the pixel array directly. With qc 200.6 and
    // reach 13 the columns run from 187 to 213.
    const int c1 = std::max(0, int(t.qc - reach)),
              c2 = std::min(SCREEN_WIDTH - 1, int(t.qc + reach));
    const int r1 = std::max(0, int(t.qr - reach)),
              r2 = std::min(SCREEN_HEIGHT - 1, int(t.qr + reach));
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) {
        if (screenState.pixel[r][c] != colour) continue;
        ++drawn;
        // A failed ASSERT leaves this function only, so the figures after it are still tried.
        // Pixel and parent are both passed relative to the centre.
        ASSERT_TRUE(outlineMayReach<F>(outline, c - t.qc, r - t.qr, t.parentC - t.qc,
                                       t.parentR - t.qr, near))
            << "figure " << F << ", trial " << n << ": pixel " << c << ", " << r
            << " drawn, centre " << t.qc << ", " << t.qr << ", across " << t.across << ", up "
            << t.up << ", down " << t.down << ", radius " << t.radius;
      }
  }
  // Without this, a figure that drew nothing would pass, since the assertion above would never
  // run.
  EXPECT_GT(drawn, 1000);  // the trials did draw
}

class FigureOutlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headlessReset();
    setGraphicsMode();
  }
};

}  // namespace

TEST_F(FigureOutlineTest, EveryPixelTheScreenDrawsIsReached) {
  expectEveryDrawnPixelReached<FIGURE_CIRCLE>(1);
  expectEveryDrawnPixelReached<FIGURE_TRIANGLE_UP>(2);
  expectEveryDrawnPixelReached<FIGURE_SQUARE>(3);
  expectEveryDrawnPixelReached<FIGURE_TRIANGLE_DOWN>(4);
  expectEveryDrawnPixelReached<FIGURE_CROSS>(5);
  expectEveryDrawnPixelReached<FIGURE_BRANCH>(6);
  expectEveryDrawnPixelReached<FIGURE_RHOMBUS>(7);
}

// Pixels on an outline are reached; those further than `near` inside or outside it are not.
TEST(FigureOutline, PixelsAwayFromTheOutlineAreNotReached) {
  const double near = OUTLINE_NEAR;
  // `reached` is a plain function pointer, which only a lambda without captures converts to. That
  // is why the lambdas below name OUTLINE_NEAR and not the local `near`.
  struct Case {
    const char* what;
    bool (*reached)(double dc, double dr);
    double dc, dr;
    bool expected;
  };
  const auto square = [](double dc, double dr) {
    return outlineMayReach<FIGURE_SQUARE>(figureOutline<FIGURE_SQUARE>(50, 40, 40, 0), dc, dr, 0, 0,
                                          OUTLINE_NEAR);
  };
  // The apex is at row -60 and the base at row 30, with corners 52 to either side: the proportions
  // of an equilateral triangle, as 60 * cos 30° is about 51.96.
  const auto up = [](double dc, double dr) {
    return outlineMayReach<FIGURE_TRIANGLE_UP>(figureOutline<FIGURE_TRIANGLE_UP>(52, 60, 30, 0), dc,
                                               dr, 0, 0, OUTLINE_NEAR);
  };
  const auto down = [](double dc, double dr) {
    return outlineMayReach<FIGURE_TRIANGLE_DOWN>(figureOutline<FIGURE_TRIANGLE_DOWN>(52, 30, 60, 0),
                                                 dc, dr, 0, 0, OUTLINE_NEAR);
  };
  const auto rhombus = [](double dc, double dr) {
    return outlineMayReach<FIGURE_RHOMBUS>(figureOutline<FIGURE_RHOMBUS>(40, 40, 40, 0), dc, dr, 0,
                                           0, OUTLINE_NEAR);
  };
  const auto circle = [](double dc, double dr) {
    return outlineMayReach<FIGURE_CIRCLE>(figureOutline<FIGURE_CIRCLE>(0, 0, 0, 40), dc, dr, 0, 0,
                                          OUTLINE_NEAR);
  };
  const auto cross = [](double dc, double dr) {
    return outlineMayReach<FIGURE_CROSS>(figureOutline<FIGURE_CROSS>(30, 30, 30, 0), dc, dr, 0, 0,
                                         OUTLINE_NEAR);
  };
  // The node is at 0, 0 and its parent at 100, 0, so the line runs along row 0 from column 0 to
  // 100.
  const auto branch = [](double dc, double dr) {
    return outlineMayReach<FIGURE_BRANCH>(figureOutline<FIGURE_BRANCH>(0, 0, 0, 0), dc, dr, 100, 0,
                                          OUTLINE_NEAR);
  };
  // The square's top at -40 - near shows that a distance of exactly `near` still counts as
  // reached; half a pixel more does not. The rhombus side satisfies |dc| + |dr| = 40, so 20, -20
  // lies on it and 30, 30 about 14 pixels outside.
  const Case cases[] = {
      {"square, a side", square, 50, 10, true},
      {"square, the top", square, -20, -40 - near, true},
      {"square, the centre", square, 0, 0, false},
      {"square, outside a side", square, 50 + near + 0.5, 0, false},
      {"triangle up, the apex", up, 0, -60, true},
      {"triangle up, the base", up, 30, 30, true},
      {"triangle up, the centre", up, 0, 0, false},
      {"triangle up, below the base", up, 0, 30 + near + 0.5, false},
      {"triangle down, the apex", down, 0, 60, true},
      {"triangle down, the top", down, -30, -30, true},
      {"triangle down, above the top", down, 0, -30 - near - 0.5, false},
      {"rhombus, a side", rhombus, 20, -20, true},
      {"rhombus, the centre", rhombus, 0, 0, false},
      {"rhombus, beyond a corner", rhombus, 30, 30, false},
      {"circle, the ring", circle, 0, -40, true},
      {"circle, the centre", circle, 0, 0, false},
      {"circle, outside", circle, 40 + near + 0.5, 0, false},
      {"cross, an arm", cross, 0, 25, true},
      {"cross, between the arms", cross, 20, 20, false},
      {"cross, past an arm", cross, 30 + near + 0.5, 0, false},
      {"branch, along the line", branch, 60, 1, true},
      {"branch, beside it", branch, 60, near + 0.5, false},
      {"branch, past the node", branch, -near - 0.5, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reached(c.dc, c.dr), c.expected) << c.what;
}
