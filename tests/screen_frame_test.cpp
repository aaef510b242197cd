// SPDX-License-Identifier: GPL-2.0-only
// screen_frame_test.cpp - the frame to the pixel: window mapping, points, lines, boxes, circles.
//
// The expected pixels are computed here from the written-down rules (the mapping formula in
// long double, the line and circle pixel definitions), drawn unclipped and then cropped to the
// screen, and compared with the whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <semaphore>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame.h"
#include "headless.h"
#include "screen.h"
#include "screen_pixels.h"

namespace {

using i64 = std::int64_t;
using Picture = std::vector<std::uint8_t>;  // SCREEN_HEIGHT rows of SCREEN_WIDTH pixels

struct Window {
  float x1, y1, x2, y2;
};

constexpr Window EXPLORER_WINDOW{-400, -300, 400, 300};
// With this window a logical x is its own column and y = 479 - row, so pixel cases read plainly.
constexpr Window PIXEL_WINDOW{0, 0, 639, 479};

void useWindow(const Window& w) {
  setWindow(w.x1, w.y1, w.x2, w.y2);
}

float logicalX(i64 column) {
  return static_cast<float>(column);
}
float logicalY(i64 row) {
  return static_cast<float>(479 - row);
}

i64 heldWithinLimit(long double t) {
  if (t > static_cast<long double>(PIXEL_LIMIT)) return PIXEL_LIMIT;
  if (t < -static_cast<long double>(PIXEL_LIMIT)) return -PIXEL_LIMIT;
  return static_cast<i64>(t);
}

// round((x - xmin) * 639 / (xmax - xmin)), long double, to nearest with ties to even.
long double unroundedColumn(const Window& w, float x) {
  const long double xmin = std::min(w.x1, w.x2), xmax = std::max(w.x1, w.x2);
  return (static_cast<long double>(x) - xmin) * 639.0L / (xmax - xmin);
}

long double unroundedRow(const Window& w, float y) {
  const long double ymin = std::min(w.y1, w.y2), ymax = std::max(w.y1, w.y2);
  return (ymax - static_cast<long double>(y)) * 479.0L / (ymax - ymin);
}

i64 referenceColumn(const Window& w, float x) {
  return heldWithinLimit(std::nearbyintl(unroundedColumn(w, x)));
}

i64 referenceRow(const Window& w, float y) {
  return heldWithinLimit(std::nearbyintl(unroundedRow(w, y)));
}

Picture blankPicture() {
  return Picture(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
}

bool onScreen(i64 c, i64 r) {
  return c >= 0 && c < SCREEN_WIDTH && r >= 0 && r < SCREEN_HEIGHT;
}

void putPixel(Picture& p, i64 c, i64 r, int colour) {
  if (onScreen(c, r)) p[r * SCREEN_WIDTH + c] = static_cast<std::uint8_t>(colour);
}

::testing::AssertionResult frameIs(const Picture& expected) {
  long differences = 0;
  std::ostringstream first;
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) {
      const int want = expected[r * SCREEN_WIDTH + c], got = screenState.pixel[r][c];
      if (want == got) continue;
      if (++differences <= 8)
        first << " (" << c << ", " << r << "): expected " << want << ", got " << got << ";";
    }
  if (differences != 0)
    return ::testing::AssertionFailure() << differences << " pixels differ:" << first.str();
  // Drawing never reaches the text grid that lies behind the pixels.
  for (int r = 0; r < TEXT_ROWS; ++r)
    for (int c = 0; c < TEXT_COLUMNS; ++c)
      if (screenState.text[r][c].character != 0 || screenState.text[r][c].colour != 0)
        return ::testing::AssertionFailure()
               << "text cell " << r + 1 << ", " << c + 1 << " written";
  return ::testing::AssertionSuccess();
}

// A drawing, unclipped: the pixels it sets on a canvas much larger than the screen (pixels
// beyond even that cannot show and are only counted). Cropping keeps those on the screen.
struct Drawing {
  static constexpr i64 CANVAS = 4096;
  std::vector<std::pair<i64, i64>> pixels;
  long beyondCanvas = 0;
  void set(i64 c, i64 r) {
    if (std::llabs(c) <= CANVAS && std::llabs(r) <= CANVAS)
      pixels.emplace_back(c, r);
    else
      ++beyondCanvas;
  }
  Picture cropped(int colour, Picture picture = blankPicture()) const {
    for (auto [c, r] : pixels) putPixel(picture, c, r, colour);
    return picture;
  }
};

// The line from (c1, r1) to (c2, r2): along the major axis (x when |dx| >= |dy|) every step
// i = 0..B, the minor coordinate at floor((2iA + B) / (2B)) from the start, in the direction of
// the end; A and B the absolute minor and major deltas. Steps whose major coordinate lies off
// the screen cannot show, so a line longer than any screen skips them instead of listing
// hundreds of millions of pixels.
Drawing lineByDefinition(i64 c1, i64 r1, i64 c2, i64 r2) {
  Drawing d;
  const bool xMajor = std::llabs(c2 - c1) >= std::llabs(r2 - r1);
  const i64 u1 = xMajor ? c1 : r1, u2 = xMajor ? c2 : r2;
  const i64 v1 = xMajor ? r1 : c1, v2 = xMajor ? r2 : c2;
  const i64 B = std::llabs(u2 - u1), A = std::llabs(v2 - v1);
  const i64 su = u2 < u1 ? -1 : 1, sv = v2 < v1 ? -1 : 1;
  if (B == 0) {
    d.set(c1, r1);
    return d;
  }
  i64 first = 0, last = B;
  if (B > 100000) {
    const i64 extent = xMajor ? SCREEN_WIDTH : SCREEN_HEIGHT;
    // u1 + su * i within [-1, extent]
    const i64 a = su * (-1 - u1), b = su * (extent - u1);
    first = std::max<i64>(0, std::min(a, b));
    last = std::min<i64>(B, std::max(a, b));
  }
  for (i64 i = first; i <= last; ++i) {
    const __int128 k = (2 * static_cast<__int128>(i) * A + B) / (2 * static_cast<__int128>(B));
    const i64 u = u1 + su * i, v = v1 + sv * static_cast<i64>(k);
    if (xMajor)
      d.set(u, v);
    else
      d.set(v, u);
  }
  return d;
}

i64 isqrt(i64 n) {
  i64 s = static_cast<i64>(std::sqrt(static_cast<long double>(n)));
  while (s * s > n) --s;
  while ((s + 1) * (s + 1) <= n) ++s;
  return s;
}

// The circle of pixel radius R around (c, r): for a = 0, 1, ... b is the largest integer with
// 4a^2 + (2b - 1)^2 <= 4R^2, while a <= b, plus the 8 symmetric points. Radius 0 is the centre.
Drawing circleByDefinition(i64 c, i64 r, i64 R) {
  Drawing d;
  if (R == 0) {
    d.set(c, r);
    return d;
  }
  for (i64 a = 0;; ++a) {
    const i64 room = 4 * R * R - 4 * a * a;  // (2b - 1)^2 <= room
    if (room < 1) break;
    const i64 b = (isqrt(room) + 1) / 2;
    if (a > b) break;
    const i64 dc[8] = {a, -a, a, -a, b, -b, b, -b};
    const i64 dr[8] = {b, b, -b, -b, a, a, -a, -a};
    for (int n = 0; n < 8; ++n) d.set(c + dc[n], r + dr[n]);
  }
  return d;
}

// The outline of the rectangle with opposite corner pixels (c1, r1) and (c2, r2).
Drawing boxByDefinition(i64 c1, i64 r1, i64 c2, i64 r2) {
  Drawing d;
  const i64 cl = std::min(c1, c2), ch = std::max(c1, c2);
  const i64 rl = std::min(r1, r2), rh = std::max(r1, r2);
  // Only the part of each side that can reach the screen is listed.
  for (i64 c = std::max<i64>(cl, -1); c <= std::min<i64>(ch, SCREEN_WIDTH); ++c) {
    d.set(c, rl);
    d.set(c, rh);
  }
  for (i64 r = std::max<i64>(rl, -1); r <= std::min<i64>(rh, SCREEN_HEIGHT); ++r) {
    d.set(cl, r);
    d.set(ch, r);
  }
  return d;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    headlessReset();
    setGraphicsMode();
    useWindow(EXPLORER_WINDOW);
  }
};

// ---------------------------------------------------------------------------------------------
// Window mapping

TEST_F(FrameTest, ExplorerWindowMapsTheNamedPoints) {
  struct Case {
    float x, y;
    i64 column, row;
  };
  const Case cases[] = {
      {-400, -300, 0, 479},  {400, 300, 639, 0},    {-400, 300, 0, 0},    {400, -300, 639, 479},
      {0, 0, 320, 240},  // 319.5 and 239.5 go to the even neighbour
      {-100, 100, 240, 160}, {100, -100, 399, 319}, {-400.5f, 0, 0, 240}, {400.5f, 0, 639, 240},
      {401, 0, 640, 240},    {0, 300.5f, 320, 0},   {0, 301, 320, -1},    {-401, -301, -1, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(referenceColumn(EXPLORER_WINDOW, c.x), c.column);
    EXPECT_EQ(referenceRow(EXPLORER_WINDOW, c.y), c.row);
    EXPECT_EQ(exactColumn(c.x), c.column);
    EXPECT_EQ(exactRow(c.y), c.row);
    EXPECT_EQ(mapColumn(c.x), c.column);
    EXPECT_EQ(mapRow(c.y), c.row);
  }
}

TEST_F(FrameTest, PixelRadiusIsRoundedLikeTheColumns) {
  struct Case {
    float r;
    int pixels;
  };
  // r * 639 / 800: 100 -> 79.875, 0.5 -> 0.399, 1 -> 0.799, 800 -> 639, 801 -> 639.8
  const Case cases[] = {{100, 80}, {0, 0},     {0.5f, 0},
                        {1, 1},    {800, 639}, {801, 640},
                        {50, 40},  {200, 160}, {1e9f, static_cast<int>(RADIUS_LIMIT)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    EXPECT_EQ(exactPixelRadius(c.r), c.pixels);
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> radius(0, 1000);
  for (int n = 0; n < 20000; ++n) {
    const float r = radius(random);
    const long double t = static_cast<long double>(r) * 639.0L / 800.0L;
    ASSERT_EQ(exactPixelRadius(r), static_cast<int>(std::nearbyintl(t))) << r;
  }
}

const Window MAPPING_WINDOWS[] = {
    EXPLORER_WINDOW,
    PIXEL_WINDOW,
    {400, 300, -400, -300},  // corners given the other way round
    {-1, -1, 1, 1},
    {1000, 5, 1000.5f, 7},
    {-3e7f, -2e7f, 3e7f, 2e7f},
    {-1e-30f, -1e-30f, 1e-30f, 1e-30f},
    {1e6f, 0, 1e6f + 64, 1},  // narrower than a float step per column near 1e6
    {-0.1f, 1e5f, 12345.678f, 1e5f + 3},
};

std::string describe(const Window& w) {
  std::ostringstream s;
  s.precision(9);
  s << "window (" << w.x1 << ", " << w.y1 << ") to (" << w.x2 << ", " << w.y2 << ")";
  return s.str();
}

// The fast mapping, its exact counterpart and the formula agree at x (and at y = x).
::testing::AssertionResult mappingsAgree(const Window& w, float v) {
  const i64 column = referenceColumn(w, v), row = referenceRow(w, v);
  if (exactColumn(v) != column || mapColumn(v) != column)
    return ::testing::AssertionFailure()
           << "column of " << v << ": formula " << column << ", exactColumn " << exactColumn(v)
           << ", mapColumn " << mapColumn(v);
  if (exactRow(v) != row || mapRow(v) != row)
    return ::testing::AssertionFailure() << "row of " << v << ": formula " << row << ", exactRow "
                                         << exactRow(v) << ", mapRow " << mapRow(v);
  return ::testing::AssertionSuccess();
}

TEST_F(FrameTest, FastMappingEqualsTheFormulaAtEveryPixelBoundary) {
  for (const Window& w : MAPPING_WINDOWS) {
    SCOPED_TRACE(describe(w));
    useWindow(w);
    const long double xmin = std::min(w.x1, w.x2), xmax = std::max(w.x1, w.x2);
    const long double ymin = std::min(w.y1, w.y2), ymax = std::max(w.y1, w.y2);
    long straddled = 0;
    auto around = [&](long double boundary, bool isColumn) {
      // The floats on either side of the exact boundary, a few steps each way.
      float f = static_cast<float>(boundary);
      for (int n = 0; n < 4; ++n) f = std::nextafter(f, -INFINITY);
      i64 firstPixel = 0, lastPixel = 0;
      for (int n = 0; n < 9; ++n, f = std::nextafter(f, INFINITY)) {
        ASSERT_TRUE(mappingsAgree(w, f));
        const i64 p = isColumn ? referenceColumn(w, f) : -referenceRow(w, f);
        if (n == 0) firstPixel = p;
        lastPixel = p;
      }
      if (firstPixel != lastPixel) ++straddled;
    };
    for (int c = -2; c <= SCREEN_WIDTH + 2; ++c)
      around(xmin + (c - 0.5L) * (xmax - xmin) / 639.0L, true);
    for (int r = -2; r <= SCREEN_HEIGHT + 2; ++r)
      around(ymax - (r - 0.5L) * (ymax - ymin) / 479.0L, false);
    // The probes really sit on boundaries (except where columns are narrower than a float step).
    EXPECT_GT(straddled, (SCREEN_WIDTH + SCREEN_HEIGHT) / 2);
  }
}

TEST_F(FrameTest, FastMappingEqualsTheFormulaForRandomAndUnusualFloats) {
  std::mt19937 random(12345);
  for (const Window& w : MAPPING_WINDOWS) {
    SCOPED_TRACE(describe(w));
    useWindow(w);
    const float span = std::max(std::fabs(w.x2 - w.x1), std::fabs(w.y2 - w.y1));
    const float centre = (w.x1 + w.x2) / 2;
    std::uniform_real_distribution<float> near(centre - 2 * span, centre + 2 * span);
    std::uniform_real_distribution<float> wide(-1e12f, 1e12f);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int n = 0; n < 30000; ++n) {
      ASSERT_TRUE(mappingsAgree(w, near(random)));
      ASSERT_TRUE(mappingsAgree(w, wide(random)));
      std::uint32_t b = bits(random);
      float any;
      std::memcpy(&any, &b, 4);
      if (std::isnan(any)) continue;
      ASSERT_TRUE(mappingsAgree(w, any));
    }
    const float unusual[] = {0.0f,     -0.0f,    FLT_MIN,  -FLT_MIN, FLT_TRUE_MIN,
                             FLT_MAX,  -FLT_MAX, 1e9f,     -1e9f,    3e8f,
                             -3e8f,    1e30f,    -1e30f,   INFINITY, -INFINITY,
                             w.x1,     w.x2,     w.y1,     w.y2,     std::nextafter(w.x1, 0.f),
                             w.x1 - 1, w.x2 + 1, w.y1 - 1, w.y2 + 1, centre};
    for (float v : unusual) ASSERT_TRUE(mappingsAgree(w, v));
  }
}

// Near 0 the long double evaluation of x - xmin keeps bits a double would lose: points of every
// magnitude down to the smallest float, on both sides of 0, in every window.
TEST_F(FrameTest, FastMappingEqualsTheFormulaNearZero) {
  for (const Window& w : MAPPING_WINDOWS) {
    SCOPED_TRACE(describe(w));
    useWindow(w);
    for (int e = 0; e >= -149; --e)
      for (float sign : {1.0f, -1.0f}) {
        float v = sign * std::ldexp(1.0f, e);
        for (int n = 0; n < 3; ++n, v = std::nextafter(v, 0.0f)) ASSERT_TRUE(mappingsAgree(w, v));
      }
  }
  // The explorer's window takes the double evaluation away from 0, so the cases above test it.
  useWindow({-400, -300, 400, 300});
  EXPECT_TRUE(screenState.columnAxis.direct);
  EXPECT_TRUE(screenState.rowAxis.direct);
}

TEST_F(FrameTest, HugeCoordinatesAreHeldWithinThePixelLimit) {
  EXPECT_EQ(mapColumn(1e30f), PIXEL_LIMIT);
  EXPECT_EQ(mapColumn(-1e30f), -PIXEL_LIMIT);
  EXPECT_EQ(mapRow(1e30f), -PIXEL_LIMIT);
  EXPECT_EQ(mapRow(-1e30f), PIXEL_LIMIT);
  EXPECT_EQ(mapColumn(INFINITY), PIXEL_LIMIT);
  EXPECT_EQ(mapColumn(-INFINITY), -PIXEL_LIMIT);
  // Consistent (whatever it is) for NaN.
  EXPECT_EQ(mapColumn(NAN), exactColumn(NAN));
  EXPECT_EQ(mapRow(NAN), exactRow(NAN));
}

TEST_F(FrameTest, WindowHoldsAcrossClearScreen) {
  useWindow({0, 0, 10, 10});
  clearScreen();
  EXPECT_EQ(mapColumn(5), referenceColumn({0, 0, 10, 10}, 5));
  EXPECT_EQ(mapColumn(5), 320);  // 319.5 to even
  EXPECT_EQ(mapRow(10), 0);
}

// ---------------------------------------------------------------------------------------------
// Points

TEST_F(FrameTest, PlotPointSetsOnePixelAndReplacesItsColour) {
  struct Case {
    float x, y;
    i64 column, row;
  };
  const Case cases[] = {{0, 0, 320, 240},      {-100, 100, 240, 160},   {100, -100, 399, 319},
                        {-400, -300, 0, 479},  {400, 300, 639, 0},      {-400, 300, 0, 0},
                        {400, -300, 639, 479}, {0.6f, -0.6f, 320, 240}, {1, 1, 320, 239},
                        {2, -2, 321, 241}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    clearScreen();
    plotPoint(c.x, c.y, 9);
    Picture expected = blankPicture();
    putPixel(expected, c.column, c.row, 9);
    ASSERT_TRUE(frameIs(expected));
    plotPoint(c.x, c.y, 4);  // replaced, not mixed
    putPixel(expected, c.column, c.row, 4);
    ASSERT_TRUE(frameIs(expected));
    plotPoint(c.x, c.y, 0);
    ASSERT_TRUE(frameIs(blankPicture()));
  }
}

TEST_F(FrameTest, PlotPointOffTheScreenChangesNothing) {
  const float far[] = {401, 1e3f, 1e9f, 3e38f, INFINITY};
  for (float f : far) {
    SCOPED_TRACE(f);
    const std::pair<float, float> points[] = {{-f, 0},  {f, 0}, {0, f},  {0, -f},
                                              {-f, -f}, {f, f}, {-f, f}, {f, -f}};
    for (auto [x, y] : points) plotPoint(x, y, 15);
    ASSERT_TRUE(frameIs(blankPicture()));
  }
}

TEST_F(FrameTest, PlotPointAtTheScreenEdgesFollowsTheFormula) {
  // The floats around the exact column -0.5, 639.5 and row -0.5, 479.5 boundaries.
  const long double edgesX[] = {-400 - 0.5L * 800 / 639, 400 + 0.5L * 800 / 639};
  const long double edgesY[] = {300 + 0.5L * 600 / 479, -300 - 0.5L * 600 / 479};
  for (int axis = 0; axis < 2; ++axis)
    for (int e = 0; e < 2; ++e) {
      float f = static_cast<float>(axis == 0 ? edgesX[e] : edgesY[e]);
      for (int n = 0; n < 3; ++n) f = std::nextafter(f, -INFINITY);
      for (int n = 0; n < 7; ++n, f = std::nextafter(f, INFINITY)) {
        const float x = axis == 0 ? f : 10.0f, y = axis == 0 ? 10.0f : f;
        SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
        clearScreen();
        plotPoint(x, y, 7);
        Picture expected = blankPicture();
        putPixel(expected, referenceColumn(EXPLORER_WINDOW, x), referenceRow(EXPLORER_WINDOW, y),
                 7);
        ASSERT_TRUE(frameIs(expected));
      }
    }
}

// ---------------------------------------------------------------------------------------------
// Lines

struct PixelLine {
  i64 c1, r1, c2, r2;
};

std::string describe(const PixelLine& l) {
  std::ostringstream s;
  s << "line (" << l.c1 << ", " << l.r1 << ") to (" << l.c2 << ", " << l.r2 << ")";
  return s.str();
}

// Draws a pixel line through drawLine (the pixel window must be set) and through rasterLine, and
// compares both with the cropped definition.
void expectLineByDefinition(const PixelLine& l, int colour = 12) {
  SCOPED_TRACE(describe(l));
  const Picture expected = lineByDefinition(l.c1, l.r1, l.c2, l.r2).cropped(colour);
  clearScreen();
  drawLine(logicalX(l.c1), logicalY(l.r1), logicalX(l.c2), logicalY(l.r2), colour);
  EXPECT_TRUE(frameIs(expected)) << "drawLine";
  clearScreen();
  rasterLine(l.c1, l.r1, l.c2, l.r2, colour);
  EXPECT_TRUE(frameIs(expected)) << "rasterLine";
}

TEST_F(FrameTest, LineDefinitionGivesTheExpectedShapes) {
  // The reference itself, checked against shapes known by heart.
  auto pixels = [](const Drawing& d) { return d.pixels; };
  using P = std::vector<std::pair<i64, i64>>;
  EXPECT_EQ(pixels(lineByDefinition(0, 0, 3, 0)), (P{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(pixels(lineByDefinition(0, 0, 0, -2)), (P{{0, 0}, {0, -1}, {0, -2}}));
  EXPECT_EQ(pixels(lineByDefinition(0, 0, 2, 2)), (P{{0, 0}, {1, 1}, {2, 2}}));
  // Half-way minor steps go to the next pixel when counted from the start.
  EXPECT_EQ(pixels(lineByDefinition(0, 0, 2, 1)), (P{{0, 0}, {1, 1}, {2, 1}}));
  EXPECT_EQ(pixels(lineByDefinition(2, 1, 0, 0)), (P{{2, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(pixels(lineByDefinition(0, 0, 1, 3)), (P{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(pixels(lineByDefinition(5, 5, 5, 5)), (P{{5, 5}}));
}

TEST_F(FrameTest, LinesOnTheScreenSetExactlyTheDefinedPixels) {
  useWindow(PIXEL_WINDOW);
  const PixelLine lines[] = {
      {10, 20, 100, 20},    {100, 20, 10, 20},    {50, 10, 50, 400},    {50, 400, 50, 10},
      {0, 0, 639, 479},     {639, 479, 0, 0},     {0, 479, 479, 0},     {100, 100, 103, 150},
      {103, 150, 100, 100}, {100, 100, 150, 103}, {150, 103, 100, 100}, {0, 0, 2, 1},
      {2, 1, 0, 0},         {0, 0, 4, 1},         {0, 0, 1, 2},         {320, 240, 320, 240},
      {0, 0, 639, 0},       {0, 479, 639, 479},   {0, 0, 0, 479},       {639, 0, 639, 479},
      {0, 0, 639, 1},       {639, 0, 0, 478},     {300, 200, 301, 201}, {7, 300, 600, 299},
  };
  for (const PixelLine& l : lines) {
    expectLineByDefinition(l);
    // Both end pixels are always set.
    EXPECT_EQ(screenState.pixel[l.r1][l.c1], 12) << describe(l);
    EXPECT_EQ(screenState.pixel[l.r2][l.c2], 12) << describe(l);
  }
}

TEST_F(FrameTest, LinesClippedAtEachEdgeEqualTheCroppedLine) {
  useWindow(PIXEL_WINDOW);
  const PixelLine lines[] = {
      // left, right, top, bottom, shallow and steep
      {-50, 100, 200, 130},
      {-500, 100, 200, 110},
      {-1, 240, 5, 240},
      {600, 100, 700, 300},
      {639, 10, 640, 10},
      {10, -30, 40, 300},
      {300, -1, 300, 5},
      {300, 470, 330, 900},
      {300, 479, 300, 480},
      // through the corners and across two edges
      {-10, -10, 10, 10},
      {-5, 484, 5, 474},
      {630, -9, 649, 10},
      {630, 489, 649, 470},
      {-100, 50, 700, 400},
      {-100, 400, 700, 50},
      {100, -300, 500, 800},
      {500, -300, 100, 800},
      // across the whole screen from outside
      {-640, -480, 1279, 959},
      {-700, 240, 1400, 241},
      {320, -900, 321, 1500},
      {-1, -1, 640, 480},
      {640, -1, -1, 480},
      // touching a corner with one pixel
      {-1, 1, 1, -1},
      {638, -1, 640, 1},
      {-1, 478, 1, 480},
      {638, 480, 640, 478},
  };
  for (const PixelLine& l : lines) {
    expectLineByDefinition(l);
    expectLineByDefinition({l.c2, l.r2, l.c1, l.r1});
  }
}

TEST_F(FrameTest, LinesWhollyOffTheScreenChangeNothing) {
  useWindow(PIXEL_WINDOW);
  const PixelLine lines[] = {
      {-10, 0, -1, 479},    {640, 0, 700, 479},    {0, -5, 639, -1},      {0, 480, 639, 900},
      {-10, 5, 5, -10},     {-3, -1, -1, -3},      {634, -10, 650, 6},    {-10, 474, 5, 489},
      {650, 470, 634, 489}, {-1000, -1, 1000, -1}, {-1, -1000, -1, 1000}, {-2, 1, 1, -2},
  };
  for (const PixelLine& l : lines) {
    SCOPED_TRACE(describe(l));
    // The definition agrees that nothing shows.
    ASSERT_TRUE(lineByDefinition(l.c1, l.r1, l.c2, l.r2).cropped(3) == blankPicture());
    expectLineByDefinition(l, 3);
  }
  useWindow(EXPLORER_WINDOW);
  clearScreen();
  drawLine(-1e9f, 500, 1e9f, 500, 3);
  drawLine(-500, -1e9f, -500, 1e9f, 3);
  drawLine(-1e30f, -1e30f, -1e30f, 1e30f, 3);
  drawLine(1e30f, -1e30f, 1e30f, 1e30f, 3);
  EXPECT_TRUE(frameIs(blankPicture()));
}

TEST_F(FrameTest, RandomLinesEqualTheCroppedLine) {
  useWindow(PIXEL_WINDOW);
  std::mt19937 random(99);
  std::uniform_int_distribution<i64> column(-700, 1340), row(-520, 1000), near(-40, 40);
  for (int n = 0; n < 1500; ++n) {
    PixelLine l{column(random), row(random), column(random), row(random)};
    if (n % 3 == 0) {  // short lines, many near the edges
      l.c2 = l.c1 + near(random);
      l.r2 = l.r1 + near(random);
    }
    SCOPED_TRACE(n);
    expectLineByDefinition(l, 1 + n % 15);
    if (HasFailure()) return;
  }
}

TEST_F(FrameTest, LinesInTheExplorerWindowUseTheMappedEnds) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> x(-600, 600), y(-450, 450);
  for (int n = 0; n < 1500; ++n) {
    const float x1 = x(random), y1 = y(random), x2 = x(random), y2 = y(random);
    SCOPED_TRACE(::testing::Message()
                 << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")");
    const Picture expected =
        lineByDefinition(referenceColumn(EXPLORER_WINDOW, x1), referenceRow(EXPLORER_WINDOW, y1),
                         referenceColumn(EXPLORER_WINDOW, x2), referenceRow(EXPLORER_WINDOW, y2))
            .cropped(10);
    clearScreen();
    drawLine(x1, y1, x2, y2, 10);
    ASSERT_TRUE(frameIs(expected));
  }
}

struct FarLine {
  float x, y;    // a point on the screen
  float dx, dy;  // the ends lie at (x, y) -+ (dx, dy)
};

// Draws the line from (x - dx, y - dy) to (x + dx, y + dy) both ways round in the explorer
// window and compares each with the cropped line between the mapped ends.
void expectFarLine(const FarLine& f) {
  const float x1 = f.x - f.dx, y1 = f.y - f.dy, x2 = f.x + f.dx, y2 = f.y + f.dy;
  SCOPED_TRACE(::testing::Message()
               << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")");
  // The ends as the formula places them, not held within the pixel limit.
  const Window& w = EXPLORER_WINDOW;
  auto column = [&](float x) { return static_cast<i64>(std::nearbyintl(unroundedColumn(w, x))); };
  auto row = [&](float y) { return static_cast<i64>(std::nearbyintl(unroundedRow(w, y))); };
  const Picture forward = lineByDefinition(column(x1), row(y1), column(x2), row(y2)).cropped(14);
  const Picture backward = lineByDefinition(column(x2), row(y2), column(x1), row(y1)).cropped(14);
  ASSERT_NE(forward, blankPicture());  // the case really crosses the screen
  clearScreen();
  drawLine(x1, y1, x2, y2, 14);
  EXPECT_TRUE(frameIs(forward));
  clearScreen();
  drawLine(x2, y2, x1, y1, 14);
  EXPECT_TRUE(frameIs(backward));
}

TEST_F(FrameTest, LinesWithBothEndsFarOutsideEqualTheCroppedLine) {
  // Ends some 100 million units out, within the pixel limit of the mapping.
  const FarLine lines[] = {
      {17, -33, 1e8f, 7.3e7f},    {-250, 120, 1e8f, -2.9e7f}, {0, 0, 3e7f, 1e8f},
      {-399, 299, 1e8f, 0.25f},   {10.5f, 0, 0.125f, 1e8f},   {100, 0, 1e8f, 1e8f},
      {-200, -150, 1.6e8f, 9e7f}, {399, -299, 9e7f, -1.6e8f}, {0, 299.5f, 1.2e8f, 3e5f},
  };
  for (const FarLine& f : lines) expectFarLine(f);
}

// Ends a billion units out: the clipping works in 128 bits, the slope is kept.
TEST_F(FrameTest, LinesWithEndsAFewHundredMillionPixelsOutEqualTheCroppedLine) {
  const FarLine lines[] = {
      {17, -33, 1e9f, 7.3e8f}, {100, 0, 1e9f, 1e9f}, {-399, 299, 1e9f, 2}, {0, 0, 3e8f, 1e9f}};
  for (const FarLine& f : lines) expectFarLine(f);
}

TEST_F(FrameTest, RasterLineWithEndsAtThePixelLimit) {
  const i64 L = PIXEL_LIMIT;
  const PixelLine lines[] = {
      {-L, 240, L, 241},          {-L, -L, L, L},  {-L, L, L, -L},  {320, -L, 321, L},
      {-L, -L + 100, L, L + 100}, {-L, 0, L, 479}, {L, 479, -L, 0}, {-L, 100, 50, 101},
  };
  for (const PixelLine& l : lines) {
    SCOPED_TRACE(describe(l));
    const Picture expected = lineByDefinition(l.c1, l.r1, l.c2, l.r2).cropped(5);
    clearScreen();
    rasterLine(l.c1, l.r1, l.c2, l.r2, 5);
    EXPECT_TRUE(frameIs(expected));
  }
}

// ---------------------------------------------------------------------------------------------
// Boxes

TEST_F(FrameTest, BoxIsTheOutlineOfTheRectangle) {
  Picture expected = blankPicture();
  for (int c = 240; c <= 399; ++c) {
    putPixel(expected, c, 160, 13);
    putPixel(expected, c, 319, 13);
  }
  for (int r = 160; r <= 319; ++r) {
    putPixel(expected, 240, r, 13);
    putPixel(expected, 399, r, 13);
  }
  const float corners[][4] = {{-100, -100, 100, 100},
                              {100, 100, -100, -100},
                              {-100, 100, 100, -100},
                              {100, -100, -100, 100}};
  for (const auto& k : corners) {
    SCOPED_TRACE(::testing::Message() << k[0] << ", " << k[1] << ", " << k[2] << ", " << k[3]);
    clearScreen();
    drawBox(k[0], k[1], k[2], k[3], 13);
    ASSERT_TRUE(frameIs(expected));
    EXPECT_EQ(screenState.pixel[240][320], 0);  // nothing inside
    EXPECT_EQ(screenState.pixel[161][241], 0);
  }
}

TEST_F(FrameTest, BoxesClippedAtTheEdgesEqualTheCroppedOutline) {
  useWindow(PIXEL_WINDOW);
  const PixelLine boxes[] = {
      {-50, 100, 200, 300},  {500, 100, 800, 300},  {100, -50, 300, 200}, {100, 400, 300, 600},
      {-50, -50, 50, 50},    {600, 440, 700, 500},  {-1, -1, 640, 480},   {0, 0, 639, 479},
      {-100, 200, 800, 250}, {300, -100, 350, 700}, {-1000, -1000, 0, 0}, {639, 479, 2000, 2000},
      {10, 10, 10, 10},      {10, 10, 200, 10},     {10, 10, 10, 200},    {-5, -5, 700, 300},
  };
  for (const PixelLine& b : boxes) {
    SCOPED_TRACE("box " + describe(b));
    const Picture expected = boxByDefinition(b.c1, b.r1, b.c2, b.r2).cropped(6);
    clearScreen();
    drawBox(logicalX(b.c1), logicalY(b.r1), logicalX(b.c2), logicalY(b.r2), 6);
    EXPECT_TRUE(frameIs(expected)) << "drawBox";
    clearScreen();
    rasterBox(b.c1, b.r1, b.c2, b.r2, 6);
    EXPECT_TRUE(frameIs(expected)) << "rasterBox";
  }
}

TEST_F(FrameTest, BoxesAroundOrBesideTheScreenShowNothing) {
  const float boxes[][4] = {
      {-1e9f, -1e9f, 1e9f, 1e9f}, {-450, -350, 450, 350},   {-1e30f, -1e30f, 1e30f, 1e30f},
      {-900, -100, -500, 100},    {500, -100, 900, 100},    {-100, 400, 100, 900},
      {-100, -900, 100, -400},    {-1e9f, 301, 1e9f, 1e9f}, {-3e38f, -3e38f, 3e38f, -301}};
  for (const auto& k : boxes) {
    SCOPED_TRACE(::testing::Message() << k[0] << ", " << k[1] << ", " << k[2] << ", " << k[3]);
    drawBox(k[0], k[1], k[2], k[3], 2);
    ASSERT_TRUE(frameIs(blankPicture()));
  }
}

// ---------------------------------------------------------------------------------------------
// Circles

TEST_F(FrameTest, CircleDefinitionGivesTheExpectedSmallCircles) {
  auto picture = [](i64 R) {
    Picture p = circleByDefinition(10, 10, R).cropped(1);
    std::string rows;
    for (int r = 10 - static_cast<int>(R); r <= 10 + R; ++r) {
      for (int c = 10 - static_cast<int>(R); c <= 10 + R; ++c)
        rows += p[r * SCREEN_WIDTH + c] ? '#' : '.';
      rows += '/';
    }
    return rows;
  };
  EXPECT_EQ(picture(0), "#/");
  EXPECT_EQ(picture(1), ".#./#.#/.#./");
  EXPECT_EQ(picture(2), ".###./#...#/#...#/#...#/.###./");
  EXPECT_EQ(picture(3), "..###../.#...#./#.....#/#.....#/#.....#/.#...#./..###../");
}

TEST_F(FrameTest, CircleOfRadius100IsTheDefinedRing) {
  drawCircle(0, 0, 100, 11);
  const Picture expected = circleByDefinition(320, 240, 80).cropped(11);
  ASSERT_TRUE(frameIs(expected));
  // Symmetric about both axes and both diagonals through the centre.
  for (int dr = -80; dr <= 80; ++dr)
    for (int dc = -80; dc <= 80; ++dc) {
      const bool set = screenState.pixel[240 + dr][320 + dc] != 0;
      ASSERT_EQ(set, screenState.pixel[240 + dr][320 - dc] != 0) << dc << ", " << dr;
      ASSERT_EQ(set, screenState.pixel[240 - dr][320 + dc] != 0) << dc << ", " << dr;
      ASSERT_EQ(set, screenState.pixel[240 + dc][320 + dr] != 0) << dc << ", " << dr;
    }
  // The extreme pixels lie at the radius.
  EXPECT_EQ(screenState.pixel[240][400], 11);
  EXPECT_EQ(screenState.pixel[240][240], 11);
  EXPECT_EQ(screenState.pixel[160][320], 11);
  EXPECT_EQ(screenState.pixel[320][320], 11);
  EXPECT_EQ(screenState.pixel[240][401], 0);
  EXPECT_EQ(screenState.pixel[240][320], 0);
}

TEST_F(FrameTest, CirclesUseTheRoundedPixelRadius) {
  // Pixel radii 1 to 4 have a test of their own below.
  const float radii[] = {0, 0.3f, 0.5f, 6.3f, 7, 10, 37.5f, 99.9f, 150, 300, 301, 450, 800};
  for (float r : radii) {
    SCOPED_TRACE(r);
    const i64 R = static_cast<i64>(std::nearbyintl(static_cast<long double>(r) * 639 / 800));
    clearScreen();
    drawCircle(0, 0, r, 11);
    ASSERT_TRUE(frameIs(circleByDefinition(320, 240, R).cropped(11)));
    clearScreen();
    drawCircle(-100, 100, r, 11);
    ASSERT_TRUE(frameIs(circleByDefinition(240, 160, R).cropped(11)));
  }
  // Radius 0 sets the centre pixel only.
  clearScreen();
  drawCircle(100, -100, 0.4f, 9);
  Picture centre = blankPicture();
  putPixel(centre, 399, 319, 9);
  EXPECT_TRUE(frameIs(centre));
}

// Pixel radii 1 to 4 (logical radii from about 0.63 to 5.6 in the explorer window, the deep
// levels of the circle figure): the octant walk must stop at a = b rather than run b far below
// zero.
TEST_F(FrameTest, SmallCirclesAreTheDefinedRings) {
  const float radii[] = {0.7f, 1, 2, 3, 5};
  for (float r : radii) {
    SCOPED_TRACE(r);
    const i64 R = static_cast<i64>(std::nearbyintl(static_cast<long double>(r) * 639 / 800));
    ASSERT_TRUE(R >= 1 && R <= 4);
    clearScreen();
    drawCircle(0, 0, r, 11);
    ASSERT_TRUE(frameIs(circleByDefinition(320, 240, R).cropped(11)));
    clearScreen();
    rasterCircle(1, 478, R, 11);
    ASSERT_TRUE(frameIs(circleByDefinition(1, 478, R).cropped(11)));
  }
}

// 4R^2 is the same for -R: a negative radius gives the ring of its size.
TEST_F(FrameTest, NegativeRadiusGivesTheRingOfItsSize) {
  drawCircle(0, 0, -100, 11);
  EXPECT_TRUE(frameIs(circleByDefinition(320, 240, 80).cropped(11)));
  clearScreen();
  rasterCircle(100, 100, -30, 11);
  EXPECT_TRUE(frameIs(circleByDefinition(100, 100, 30).cropped(11)));
}

// A coordinate that is not a number lies nowhere: nothing is drawn.
TEST_F(FrameTest, NotANumberDrawsNothing) {
  plotPoint(NAN, 0, 5);
  plotPoint(0, NAN, 5);
  drawLine(NAN, 0, 100, 0, 5);
  drawLine(0, 0, 100, NAN, 5);
  drawBox(NAN, 0, 100, 100, 5);
  drawBox(0, 0, 100, NAN, 5);
  drawCircle(NAN, 0, 10, 5);
  drawCircle(0, NAN, 10, 5);
  drawCircle(0, 0, NAN, 5);
  EXPECT_TRUE(frameIs(blankPicture()));
}

TEST_F(FrameTest, CirclesClippedAtTheEdgesEqualTheCroppedCircle) {
  useWindow(PIXEL_WINDOW);
  struct Case {
    i64 c, r, R;
  };
  const Case cases[] = {
      {0, 240, 50},
      {639, 240, 50},
      {320, 0, 50},
      {320, 479, 50},
      {0, 0, 30},
      {639, 479, 30},
      {-20, 100, 50},
      {660, 100, 50},
      {100, -20, 50},
      {100, 500, 50},
      {-10, 240, 10},
      {650, 240, 11},
      {320, -10, 10},
      {320, 490, 11},
      {-11, 240, 10},
      {651, 240, 11},
      {320, -11, 10},
      {320, 491, 11},
      {320, 240, 400},
      {320, 240, 239},
      {320, 240, 240},
      {320, 240, 320},
      {-300, -300, 500},
      {900, 700, 450},
      {-1000, 240, 1005},
      {-999995, 240, 1000000},
      {320, 1000470, 1000000},
      {589, 240, 50},  // the right and bottom edges just reached, and just passed
      {590, 240, 50},
      {320, 429, 50},
      {320, 430, 50},
      {50, 50, 50},
      {49, 49, 50},
      {2, 3, 0},
      {-1, 3, 0},
      {639, 479, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "circle at (" << k.c << ", " << k.r << ") radius " << k.R);
    const Picture expected = circleByDefinition(k.c, k.r, k.R).cropped(4);
    clearScreen();
    drawCircle(logicalX(k.c), logicalY(k.r), static_cast<float>(k.R), 4);
    EXPECT_TRUE(frameIs(expected)) << "drawCircle";
    clearScreen();
    rasterCircle(k.c, k.r, k.R, 4);
    EXPECT_TRUE(frameIs(expected)) << "rasterCircle";
  }
}

TEST_F(FrameTest, CirclesWhollyOffTheScreenChangeNothing) {
  const float circles[][3] = {{-520, 0, 100}, {520, 0, 100}, {0, 420, 100},         {0, -420, 100},
                              {-1e9f, 0, 5},  {0, 1e9f, 5},  {1e30f, 1e30f, 1e20f}, {-3e38f, 0, 1}};
  for (const auto& k : circles) {
    SCOPED_TRACE(::testing::Message() << k[0] << ", " << k[1] << ", " << k[2]);
    drawCircle(k[0], k[1], k[2], 8);
    ASSERT_TRUE(frameIs(blankPicture()));
  }
  // A circle enclosing the whole screen shows nothing either.
  drawCircle(0, 0, 2000, 8);
  EXPECT_TRUE(frameIs(blankPicture()));
}

TEST_F(FrameTest, CircleRadiusFollowsAChangedWindow) {
  drawCircle(0, 0, 100, 3);  // 80 pixels in the explorer window
  useWindow({-200, -150, 200, 150});
  clearScreen();
  drawCircle(0, 0, 100, 3);  // now 100 * 639 / 400 = 159.75 -> 160 pixels
  EXPECT_TRUE(frameIs(circleByDefinition(320, 240, 160).cropped(3)));
}

// ---------------------------------------------------------------------------------------------
// Screen state

TEST_F(FrameTest, ClearScreenClearsPictureAndTextAndHomesTheCursor) {
  drawLine(-400, -300, 400, 300, 15);
  drawCircle(0, 0, 100, 12);
  locateCursor(10, 20);
  printLine("text");
  locateCursor(5, 7);
  clearScreen();
  EXPECT_TRUE(frameIs(blankPicture()));
  for (int r = 0; r < TEXT_ROWS; ++r)
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
      ASSERT_EQ(screenState.text[r][c].character, 0) << r << ", " << c;
      ASSERT_EQ(screenState.text[r][c].colour, 0) << r << ", " << c;
    }
  EXPECT_EQ(screenState.cursorRow, 1);
  EXPECT_EQ(screenState.cursorColumn, 1);
}

TEST_F(FrameTest, GraphicsModeStartsBlackWithTextColour15) {
  drawLine(-400, -300, 400, 300, 9);
  setTextColour(3);
  locateCursor(4, 4);
  setGraphicsMode();
  EXPECT_EQ(screenState.textColour, 15);
  EXPECT_EQ(screenState.cursorRow, 1);
  EXPECT_EQ(screenState.cursorColumn, 1);
  EXPECT_TRUE(frameIs(blankPicture()));
}

TEST_F(FrameTest, DrawingLeavesTheTextColourAlone) {
  setTextColour(12);
  drawLine(0, 0, 100, 100, 3);
  drawBox(0, 0, 100, 100, 4);
  drawCircle(0, 0, 100, 5);
  plotPoint(1, 1, 6);
  EXPECT_EQ(screenState.textColour, 12);
}

// ---------------------------------------------------------------------------------------------
// Pixels decided by the caller

// pixelNear decides a pixel only where every float within the slack maps to it.
TEST_F(FrameTest, PixelNearGivesTheMappedPixelOrDeclines) {
  std::mt19937 random(7);
  for (const Window& w : MAPPING_WINDOWS) {
    SCOPED_TRACE(describe(w));
    useWindow(w);
    PixelMapping m{};
    ASSERT_TRUE(pixelMapping(m));
    const float span = std::max(std::fabs(w.x2 - w.x1), std::fabs(w.y2 - w.y1));
    const float centre = (w.x1 + w.x2) / 2;
    std::uniform_real_distribution<float> near(centre - 2 * span, centre + 2 * span);
    std::uniform_real_distribution<double> unit(-1, 1);
    long decided = 0, tried = 0;
    for (double slack : {0.0, 1e-5, 0.01, 0.3}) {
      for (int n = 0; n < 20000; ++n) {
        float u = near(random);
        if (n % 4 == 0) {
          // On a column boundary, where a wrong margin shows first.
          const long double xmin = std::min(w.x1, w.x2), xmax = std::max(w.x1, w.x2);
          const long double t = xmin + (n % 700 - 30 - 0.5L) * (xmax - xmin) / 639.0L;
          u = std::nextafter(static_cast<float>(t), n % 8 == 0 ? INFINITY : -INFINITY);
        }
        // A caller's estimate: the real value off by up to the slack.
        const long double real = unroundedColumn(w, u);
        const double q = static_cast<double>(real + unit(random) * slack * 0.999);
        ASSERT_NEAR(
            static_cast<double>((static_cast<long double>(u) - m.column.low) * m.column.scale),
            static_cast<double>(real), 1e-6 * (1 + std::fabs(static_cast<double>(real))))
            << "the mapping's low and scale";
        std::int64_t pixel = -123456789;
        ++tried;
        if (!pixelNear(q, slack, pixel)) continue;
        ++decided;
        ASSERT_EQ(pixel, referenceColumn(w, u)) << "u " << u << ", q " << q << ", slack " << slack;
        const long double rowReal = unroundedRow(w, u);
        if (pixelNear(static_cast<double>(rowReal), slack, pixel)) {
          ASSERT_EQ(pixel, referenceRow(w, u)) << "row of " << u;
        }
      }
    }
    // Most estimates are decided; a slack near a half pixel leaves few.
    EXPECT_GT(decided, tried / 3);
  }
  std::int64_t pixel = 0;
  EXPECT_FALSE(pixelNear(NAN, 0, pixel));
  EXPECT_FALSE(pixelNear(1, NAN, pixel));
  EXPECT_FALSE(pixelNear(0x1p28, 0, pixel));
  EXPECT_FALSE(pixelNear(2.5, 0, pixel));
  EXPECT_FALSE(pixelNear(2.6, 0.2, pixel));
  EXPECT_TRUE(pixelNear(2.6, 0.05, pixel));
  EXPECT_EQ(pixel, 3);
}

// The pixel operations draw what the logical ones draw with coordinates that map to those
// pixels, repeated figures included, and count as one drawing operation each; so do small
// triangles and boxes drawn as stamps, among long lines that are recorded.
TEST_F(FrameTest, PixelOperationsDrawWhatTheLogicalOperationsDraw) {
  std::mt19937 random(31);
  std::uniform_real_distribution<float> x(-700, 700), y(-500, 500), size(0, 120);
  std::uniform_int_distribution<int> kind(0, 7), colour(0, 15), pick(0, 99);
  struct Figure {
    int kind, colour;
    float x1, y1, x2, y2;
  };
  std::vector<Figure> figures;
  for (int n = 0; n < 3000; ++n) {
    if (!figures.empty() && pick(random) < 40) {  // a repeat of an earlier figure
      figures.push_back(
          figures[figures.size() - 1 - pick(random) % std::min<int>(20, figures.size())]);
      continue;
    }
    const float cx = x(random), cy = y(random),
                s = pick(random) < 50 ? size(random) / 40 : size(random);
    figures.push_back(
        {kind(random), colour(random), cx, cy, cx + s, pick(random) < 50 ? cy - s : y(random)});
  }
  int stamped = 0;
  auto draw = [&](bool pixels) {
    clearScreen();
    const int opsBefore = screenState.opsUntilTick;
    for (const Figure& f : figures) {
      const i64 c1 = exactColumn(f.x1), r1 = exactRow(f.y1), c2 = exactColumn(f.x2),
                r2 = exactRow(f.y2);
      switch (f.kind) {
        case 0:
          pixels ? plotPixel(c1, r1, f.colour) : plotPoint(f.x1, f.y1, f.colour);
          break;
        case 1:
          pixels ? drawPixelLine(c1, r1, c2, r2, f.colour)
                 : drawLine(f.x1, f.y1, f.x2, f.y2, f.colour);
          break;
        case 2:
          pixels ? drawPixelBox(c1, r1, c2, r2, f.colour)
                 : drawBox(f.x1, f.y1, f.x2, f.y2, f.colour);
          break;
        case 4:  // 1 to 4 lines that start and end at one point
          for (int n = 0; n <= f.colour % 4; ++n)
            if (!pixels) drawLine(f.x1, f.y1, f.x1, f.y1, f.colour);
          if (pixels) drawPixelDot(c1, r1, f.colour, 1 + f.colour % 4);
          break;
        case 5:  // an operation that draws nothing: a line beyond the right edge
          pixels ? skipDrawingOperations(1) : drawLine(1e6f, f.y1, 2e6f, f.y2, f.colour);
          break;
        case 6: {  // three points set at once, those on the screen listed
          const float px[] = {f.x1, f.x2, f.x1}, py[] = {f.y1, f.y2, f.y2};
          std::uint32_t at[3];
          int count = 0;
          for (int n = 0; n < 3; ++n) {
            if (!pixels) {
              plotPoint(px[n], py[n], f.colour);
              continue;
            }
            const i64 c = exactColumn(px[n]), r = exactRow(py[n]);
            if (c >= 0 && c < SCREEN_WIDTH && r >= 0 && r < SCREEN_HEIGHT)
              at[count++] = static_cast<std::uint32_t>(r * SCREEN_WIDTH + c);
          }
          if (pixels) plotPixels(at, count, f.colour, 3);
          break;
        }
        case 7: {  // a triangle (three lines) or a box, as a stamp where it is small
          const bool box = f.colour % 2 == 0;
          if (!pixels) {
            if (box) drawBox(f.x1, f.y1, f.x2, f.y2, f.colour);
            if (!box) {
              drawLine(f.x1, f.y1, f.x2, f.y1, f.colour);
              drawLine(f.x2, f.y1, f.x1, f.y2, f.colour);
              drawLine(f.x1, f.y2, f.x1, f.y1, f.colour);
            }
            break;
          }
          const i64 left = std::min(c1, c2), top = std::min(r1, r2);
          const i64 bottom = std::max(r1, r2);
          if (std::max(c1, c2) - left < STAMP_SIZE && bottom - top < STAMP_SIZE && left >= 0 &&
              left <= SCREEN_WIDTH - STAMP_WIDTH && top >= 0 && bottom < SCREEN_HEIGHT) {
            PixelStamp stamp{};
            stamp.height = static_cast<int>(bottom - top + 1);
            const i64 a = c1 - left, b = r1 - top, c = c2 - left, d = r2 - top;
            if (box) stampBox(stamp, a, b, c, d);
            if (!box) {
              stampLine(stamp, a, b, c, b);
              stampLine(stamp, c, b, a, d);
              stampLine(stamp, a, d, a, b);
            }
            drawPixelStamp(left, top, stamp, f.colour, box ? 1 : 3);
            ++stamped;
          } else if (box) {
            drawPixelBox(c1, r1, c2, r2, f.colour);
          } else {
            drawPixelLine(c1, r1, c2, r1, f.colour);
            drawPixelLine(c2, r1, c1, r2, f.colour);
            drawPixelLine(c1, r2, c1, r1, f.colour);
          }
          break;
        }
        default: {
          const float r = f.x2 - f.x1;
          pixels ? drawPixelCircle(c1, r1, circlePixelRadius(r), f.colour)
                 : drawCircle(f.x1, f.y1, r, f.colour);
        }
      }
    }
    long operations = 0;
    for (const Figure& f : figures)
      operations += f.kind == 4                        ? 1 + f.colour % 4
                    : f.kind == 6                      ? 3
                    : f.kind == 7 && f.colour % 2 != 0 ? 3
                                                       : 1;
    EXPECT_EQ((opsBefore - screenState.opsUntilTick + OPS_PER_TICK) % OPS_PER_TICK,
              operations % OPS_PER_TICK);
    return Picture(&screenState.pixel[0][0],
                   &screenState.pixel[0][0] + SCREEN_WIDTH * SCREEN_HEIGHT);
  };
  const Picture logical = draw(false);
  EXPECT_GT(std::count_if(logical.begin(), logical.end(), [](std::uint8_t p) { return p != 0; }),
            10000);
  EXPECT_TRUE(frameIs(logical)) << "logical drawing twice";
  draw(true);
  EXPECT_TRUE(frameIs(logical));
  EXPECT_GT(stamped, 30);
}

// A long line drawn again after a long line of another colour crossed it takes the crossing
// back: the crossing line marks what it changed, so the repeat is not taken for one that would
// change nothing. Both ways round: the crossing line along x and along y.
TEST_F(FrameTest, LineDrawnAgainAfterALongLineCrossedItTakesTheCrossingBack) {
  struct Case {
    PixelLine first, crossing;
  };
  for (const Case& c : {Case{{200, 100, 205, 300}, {100, 180, 300, 220}},
                        Case{{100, 200, 300, 205}, {190, 100, 210, 300}}}) {
    clearScreen();
    const PixelLine& a = c.first;
    const PixelLine& b = c.crossing;
    drawPixelLine(a.c1, a.r1, a.c2, a.r2, 3);
    drawPixelLine(b.c1, b.r1, b.c2, b.r2, 5);
    drawPixelLine(a.c1, a.r1, a.c2, a.r2, 3);
    const Drawing first = lineByDefinition(a.c1, a.r1, a.c2, a.r2);
    const Picture expected =
        first.cropped(3, lineByDefinition(b.c1, b.r1, b.c2, b.r2).cropped(5, first.cropped(3)));
    EXPECT_TRUE(frameIs(expected)) << describe(a) << " crossed by " << describe(b);
  }
}

// A small box set at once as a stamp over a recorded long line marks what it changed too: the
// line drawn again takes its pixels back. The box lies across the edge between two of the
// record's tiles.
TEST_F(FrameTest, LineDrawnAgainAfterAStampOverItTakesItBack) {
  const PixelLine line{100, 200, 300, 205};
  const i64 left = 158, top = 198, right = 163, bottom = 203;
  clearScreen();
  drawPixelLine(line.c1, line.r1, line.c2, line.r2, 3);
  PixelStamp stamp{};
  stamp.height = static_cast<int>(bottom - top + 1);
  stampBox(stamp, 0, 0, right - left, bottom - top);
  drawPixelStamp(left, top, stamp, 5, 1);
  drawPixelLine(line.c1, line.r1, line.c2, line.r2, 3);
  const Drawing drawnLine = lineByDefinition(line.c1, line.r1, line.c2, line.r2);
  EXPECT_TRUE(frameIs(drawnLine.cropped(3, boxByDefinition(left, top, right, bottom).cropped(5))));
}

// Points set at once over a recorded long line mark what they changed too: the line drawn again
// takes its pixels back. Other points listed beside them and the operations that set nothing
// leave the rest as it was.
TEST_F(FrameTest, LineDrawnAgainAfterPointsSetAtOnceOverItTakesThemBack) {
  const PixelLine line{100, 200, 300, 205};
  const std::uint32_t onLine = 200 * SCREEN_WIDTH + 100, beside = 10 * SCREEN_WIDTH + 20;
  const std::uint32_t at[] = {beside, onLine};
  clearScreen();
  drawPixelLine(line.c1, line.r1, line.c2, line.r2, 3);
  plotPixels(at, 2, 5, 4);
  drawPixelLine(line.c1, line.r1, line.c2, line.r2, 3);
  Picture expected = lineByDefinition(line.c1, line.r1, line.c2, line.r2).cropped(3);
  expected[beside] = 5;
  EXPECT_TRUE(frameIs(expected));
}

TEST_F(FrameTest, PixelColumnAndRowAreTheMappingOfTheDrawingOperations) {
  std::mt19937 random(5);
  for (const Window& w : MAPPING_WINDOWS) {
    SCOPED_TRACE(describe(w));
    useWindow(w);
    const float span = std::max(std::fabs(w.x2 - w.x1), std::fabs(w.y2 - w.y1));
    std::uniform_real_distribution<float> near(w.x1 - 2 * span, w.x2 + 2 * span);
    for (int n = 0; n < 5000; ++n) {
      const float v = n % 50 == 0 ? 1e30f : near(random);
      ASSERT_EQ(pixelColumn(v), referenceColumn(w, v)) << v;
      ASSERT_EQ(pixelRow(v), referenceRow(w, v)) << v;
    }
  }
}

// pixelsAre looks at the pixels of the rectangle that are on the screen, in what this thread
// draws into.
TEST_F(FrameTest, PixelsAreChecksTheOnScreenPartOfTheRectangle) {
  useWindow(PIXEL_WINDOW);
  for (int c = 0; c <= 2; ++c)
    for (int r = 0; r <= 1; ++r) plotPoint(logicalX(c), logicalY(r), 9);
  plotPoint(logicalX(639), logicalY(479), 9);
  const struct {
    i64 c1, r1, c2, r2;
    int colour;
    bool expected;
  } cases[] = {
      {0, 0, 2, 1, 9, true},          {0, 0, 3, 1, 9, false},     {0, 0, 2, 2, 9, false},
      {0, 0, 2, 1, 8, false},         {-5, -5, 2, 1, 9, true},    {639, 479, 700, 600, 9, true},
      {638, 479, 700, 600, 9, false}, {700, 0, 800, 10, 3, true}, {1, 1, 1, 1, 9, true},
  };
  for (const auto& t : cases)
    EXPECT_EQ(pixelsAre(t.c1, t.r1, t.c2, t.r2, t.colour), t.expected)
        << t.c1 << ", " << t.r1 << " to " << t.c2 << ", " << t.r2 << " colour " << t.colour;
  // A thread drawing into the overlay sees the overlay: nothing there yet, then its own pixel.
  beginOverlay();
  EXPECT_FALSE(pixelsAre(0, 0, 0, 0, 9));
  plotPoint(logicalX(0), logicalY(0), 9);
  EXPECT_TRUE(pixelsAre(0, 0, 0, 0, 9));
  endOverlay();
  mergeOverlay();
  EXPECT_TRUE(pixelsAre(0, 0, 2, 1, 9));
}

// A stamp drawn into an underpainted overlay sets only those of its pixels not drawn yet, and
// they count as drawn: the tile they complete is full, and a stamp drawn there again sets none.
TEST_F(FrameTest, StampUnderpaintsOnlyPixelsNotDrawnYet) {
  clearScreen();
  ASSERT_TRUE(beginUnderpaint(0));
  drawPixelLine(16, 8, 23, 8, 5);  // the top side of the box, drawn first
  PixelStamp stamp{};
  stamp.height = 8;
  stampBox(stamp, 0, 0, 7, 7);
  drawPixelStamp(16, 8, stamp, 9, 1);
  EXPECT_FALSE(pixelsDecided(16, 8, 23, 15));
  for (i64 r = 9; r <= 14; ++r)
    for (i64 c = 17; c <= 22; ++c) plotPixel(c, r, 3);
  EXPECT_TRUE(pixelsDecided(16, 8, 23, 15));
  drawPixelStamp(16, 8, stamp, 12, 1);
  endOverlay();
  mergeOverlay();
  Picture expected = boxByDefinition(16, 8, 23, 15).cropped(9);
  for (i64 c = 16; c <= 23; ++c) expected[8 * SCREEN_WIDTH + c] = 5;
  for (i64 r = 9; r <= 14; ++r)
    for (i64 c = 17; c <= 22; ++c) expected[r * SCREEN_WIDTH + c] = 3;
  EXPECT_TRUE(frameIs(expected));
}

// Long lines underpainted over a screen drawn but for a hole in most tiles set exactly the holes
// each reaches first, however many the lines that pass near them: the frame is that of the same
// lines drawn from the last to the first, over the holes.
TEST_F(FrameTest, LongLinesUnderpaintedOverHolesSetWhatEachReachesFirst) {
  std::mt19937 random(20261226);
  clearScreen();
  ASSERT_TRUE(beginUnderpaint(0));
  Picture expected = blankPicture();
  std::vector<bool> decided(SCREEN_WIDTH * SCREEN_HEIGHT);
  const auto decide = [&](i64 c, i64 r, int colour) {
    if (!onScreen(c, r) || decided[r * SCREEN_WIDTH + c]) return;
    decided[r * SCREEN_WIDTH + c] = true;
    expected[r * SCREEN_WIDTH + c] = static_cast<std::uint8_t>(colour);
  };
  for (i64 r = 0; r < SCREEN_HEIGHT; ++r)
    for (i64 c = 0; c < SCREEN_WIDTH; ++c)
      if ((r / 8 + c / 8) % 4 == 0 || r % 8 != 3 || c % 8 != (r / 8) % 8) {
        plotPixel(c, r, 5);
        decide(c, r, 5);
      }
  for (int n = 0; n < 40000; ++n) {
    const i64 c1 = random() % SCREEN_WIDTH, r1 = random() % SCREEN_HEIGHT;
    const i64 c2 = c1 + static_cast<i64>(random() % 1281) - 640;
    const i64 r2 = r1 + static_cast<i64>(random() % 961) - 480;
    const int colour = 1 + n % 15;
    drawPixelLine(c1, r1, c2, r2, colour);
    for (auto [c, r] : lineByDefinition(c1, r1, c2, r2).pixels) decide(c, r, colour);
  }
  endOverlay();
  mergeOverlay();
  EXPECT_TRUE(frameIs(expected));
}

// Underpainting lists the pixels not drawn yet once there are at most UNDECIDED_LISTED of them,
// within the overlay's own rows, and lists them again once one more is drawn.
TEST_F(FrameTest, UndecidedPixelsAreListedOnceFewAreLeft) {
  using Pixels = std::set<std::pair<i64, i64>>;
  const auto listed = [] {
    const std::int32_t *column, *row;
    const int count = undecidedPixels(column, row);
    Pixels pixels;
    for (int n = 0; n < count; ++n) pixels.insert({column[n], row[n]});
    EXPECT_EQ(static_cast<int>(pixels.size()), std::max(count, 0));
    return count < 0 ? std::optional<Pixels>{} : pixels;
  };
  // Every pixel of rows first..last drawn but the holes.
  const auto drawAllBut = [](const Pixels& holes, i64 first, i64 last) {
    for (i64 r = first; r <= last; ++r)
      for (i64 c = 0; c < SCREEN_WIDTH; ++c)
        if (!holes.contains({c, r})) plotPixel(c, r, 5);
  };
  const std::int32_t *column, *row;
  EXPECT_EQ(undecidedPixels(column, row), -1);  // the frame itself does not underpaint

  ASSERT_TRUE(beginUnderpaint(0));
  EXPECT_FALSE(listed().has_value());  // every pixel is open
  Pixels holes{{0, 0}, {639, 479}, {100, 200}, {101, 200}, {320, 8}};
  drawAllBut(holes, 0, SCREEN_HEIGHT - 1);
  EXPECT_EQ(listed(), holes);
  plotPixel(100, 200, 7);
  holes.erase({100, 200});
  EXPECT_EQ(listed(), holes);
  endOverlay();
  discardOverlay(0);

  // Rows beyond the overlay's own count as drawn.
  ASSERT_TRUE(beginUnderpaint(0, 0, 239));
  const Pixels upper{{5, 5}, {600, 239}};
  drawAllBut(upper, 0, 239);
  EXPECT_EQ(listed(), upper);
  endOverlay();
  discardOverlay(0);

  // One more than can be listed, in a few tiles; then as many as can be.
  ASSERT_TRUE(beginUnderpaint(0));
  Pixels many;
  for (i64 n = 0; n <= UNDECIDED_LISTED; ++n) many.insert({n % 24, 16 + n / 24});
  drawAllBut(many, 0, SCREEN_HEIGHT - 1);
  EXPECT_FALSE(listed().has_value());
  plotPixel(0, 16, 7);
  many.erase({0, 16});
  EXPECT_EQ(listed(), many);
  endOverlay();
  discardOverlay(0);
}

// Two overlays underpainted by rows, then shared: each goes on with every row and what both drew,
// and the units of the rest, drawn by the two threads in turn, decide each pixel as one walk
// does: a unit takes over what the other thread decided in earlier units (so unit 2 leaves
// what unit 1 decided, and unit 3 what unit 2 decided), and where a later unit went first
// (unit 5 before unit 4, which could not know), the merge gives the earlier unit's colour.
TEST_F(FrameTest, SharedUnderpaintGivesEachPixelTheColourOfItsFirstUnit) {
  clearScreen();
  std::binary_semaphore go{0}, done{0};
  std::vector<std::function<void()>> steps;
  std::size_t next = 0;
  std::thread second([&] {
    for (;;) {
      go.acquire();
      if (next == steps.size()) return;
      steps[next++]();
      done.release();
    }
  });
  const auto onSecond = [&](std::function<void()> step) {
    steps.push_back(std::move(step));
    go.release();
    done.acquire();
  };
  const auto row = [](i64 r, i64 c1, i64 c2, int colour) {
    for (i64 c = c1; c <= c2; ++c) plotPixel(c, r, colour);
  };
  ASSERT_TRUE(beginUnderpaint(0, 0, 239));
  row(10, 0, 99, 5);
  row(300, 0, 9, 4);  // not this overlay's row
  onSecond([&] {
    beginUnderpaint(1, 240, SCREEN_HEIGHT - 1);
    row(300, 0, 99, 6);
  });
  shareUnderpaint();
  underpaintUnit(1);
  adoptDecisions();
  row(50, 0, 9, 1);
  row(10, 0, 9, 2);  // decided before the share
  onSecond([&] {
    underpaintUnit(2);
    adoptDecisions();
    row(50, 5, 14, 2);
    row(300, 0, 9, 7);  // decided before the share
  });
  underpaintUnit(3);
  adoptDecisions();
  row(50, 12, 20, 3);
  underpaintUnit(5);
  adoptDecisions();
  row(60, 0, 0, 9);
  onSecond([&] {
    underpaintUnit(4);
    adoptDecisions();
    row(60, 0, 1, 8);
    endOverlay();
  });
  endOverlay();
  go.release();
  second.join();
  mergeOverlay();
  Picture expected = blankPicture();
  const auto put = [&](i64 r, i64 c1, i64 c2, int colour) {
    for (i64 c = c1; c <= c2; ++c) putPixel(expected, c, r, colour);
  };
  put(10, 0, 99, 5);
  put(300, 0, 99, 6);
  put(50, 0, 9, 1);
  put(50, 10, 14, 2);
  put(50, 15, 20, 3);
  put(60, 0, 1, 8);
  EXPECT_TRUE(frameIs(expected));
}

// The count of the pixels not drawn in an underpainted overlay's rows follows every pixel drawn;
// they are listed up to a capacity; and the number of their set changes where pixels not drawn
// may come back, as in a new overlay.
TEST_F(FrameTest, UndecidedPixelCountFollowsTheDrawingAndItsSetChangesWithTheRows) {
  using Pixels = std::set<std::pair<i64, i64>>;
  std::uint32_t set = 0, before = 0;
  EXPECT_EQ(undecidedPixelCount(set), -1);  // the frame itself does not underpaint
  ASSERT_TRUE(beginUnderpaint(0, 0, 239));
  EXPECT_EQ(undecidedPixelCount(before), 240 * SCREEN_WIDTH);
  Pixels holes{{0, 0}, {639, 239}, {17, 100}, {18, 100}, {300, 7}};
  for (i64 r = 0; r < 240; ++r)
    for (i64 c = 0; c < SCREEN_WIDTH; ++c)
      if (!holes.contains({c, r})) plotPixel(c, r, 3);
  drawPixelLine(0, 0, 639, 0, 9);  // sets one hole, and nothing below row 239
  drawPixelLine(17, 300, 18, 300, 9);
  holes.erase({0, 0});
  EXPECT_EQ(undecidedPixelCount(set), 4);
  EXPECT_EQ(set, before);  // only fewer since
  std::uint32_t at[8];
  EXPECT_EQ(listUndecidedPixels(at, 3), -1);
  ASSERT_EQ(listUndecidedPixels(at, 4), 4);
  Pixels listed;
  for (int n = 0; n < 4; ++n) listed.insert({at[n] % SCREEN_WIDTH, at[n] / SCREEN_WIDTH});
  EXPECT_EQ(listed, holes);
  endOverlay();
  discardOverlay(0);

  // A new overlay is a new set, all open again.
  ASSERT_TRUE(beginUnderpaint(0));
  EXPECT_EQ(undecidedPixelCount(set), SCREEN_WIDTH * SCREEN_HEIGHT);
  EXPECT_NE(set, before);
  endOverlay();
  discardOverlay(0);
}

}  // namespace
