// SPDX-License-Identifier: GPL-2.0-only
// plain_picture.cpp - the reference picture: straightforward, slow, independent of the program.
#include "plain_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using i64 = long long;

// Rounded to float on purpose of the arithmetic below: each angle is built from this value widened
// to long double, so replacing it with a full-precision pi would shift results in their last bits.
const float PI = static_cast<float>(std::atan(1.0L) * 4);

struct Window {
  float xmin = -400, ymin = -300, xmax = 400, ymax = 300;
};

// With s = 100 this gives x from -400 to 400 and y from -300 to 300, since 100 * 3 * 640 / 480 =
// 400.
const Window window = [] {
  const long double s = 100;
  Window w;
  w.xmin = static_cast<float>((-s) * 3 * 640 / 480);
  w.ymin = static_cast<float>((-s) * 3);
  w.xmax = static_cast<float>(s * 3 * 640 / 480);
  w.ymax = static_cast<float>(s * 3);
  return w;
}();

// The limit of 2^28 keeps the integer arithmetic in range: two pixels differ by at most 2^29, so 2
// * i * ar in line() stays within 2^59, and 4 * R * R in drawCircle() within 2^58.
i64 clampPixel(long double v) {
  const long double limit = static_cast<long double>(1LL << 28);
  return static_cast<i64>(std::clamp(v, -limit, limit));
}

// The frame drawn into: width x height pixels, row by row; the mapping's 639 and 479 are the
// last column and row.
struct Canvas {
  std::uint8_t* pixels;
  i64 width, height;
  void set(i64 c, i64 r, int colour) {
    // Pixels outside the canvas are dropped here, so the drawing functions may pass coordinates
    // beyond its edges.
    if (c >= 0 && c < width && r >= 0 && r < height)
      pixels[r * width + c] = static_cast<std::uint8_t>(colour);
  }
  // Maps xmin to column 0 and xmax to width - 1. In the default rounding mode halves go to the
  // even number: x = 0 at width 640 gives 319.5, hence column 320.
  i64 column(float x) const {
    return clampPixel(std::nearbyintl((static_cast<long double>(x) - window.xmin) *
                                      static_cast<long double>(width - 1) /
                                      (static_cast<long double>(window.xmax) - window.xmin)));
  }
  // Rows count downwards while y grows upwards, so the distance is taken from ymax: y = 300 is row
  // 0, and y = 0 at height 480 gives 239.5, hence row 240.
  i64 row(float y) const {
    return clampPixel(std::nearbyintl((static_cast<long double>(window.ymax) - y) *
                                      static_cast<long double>(height - 1) /
                                      (static_cast<long double>(window.ymax) - window.ymin)));
  }
};

// A line from (c1, r1) to (c2, r2): along the major axis every step i = 0..B, the minor axis at
// floor((2iA + B) / 2B) from the start.
void line(Canvas& canvas, i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  // Skips lines lying wholly beyond one edge, which could otherwise take up to 2^29 steps without
  // setting a pixel.
  if (std::max(c1, c2) < 0 || std::min(c1, c2) > canvas.width - 1 || std::max(r1, r2) < 0 ||
      std::min(r1, r2) > canvas.height - 1)
    return;
  const i64 dc = c2 - c1, dr = r2 - r1;
  const i64 ac = std::llabs(dc), ar = std::llabs(dr);
  const i64 sc = dc < 0 ? -1 : 1, sr = dr < 0 ? -1 : 1;
  // A single point needs its own case, because the next branch would divide by 2 * ac = 0.
  if (ac == 0 && ar == 0) {
    canvas.set(c1, r1, colour);
  } else if (ac >= ar) {
    // From (0, 0) to (4, 2) the rows are 0, 1, 1, 2, 2. Halves round away from the start, so
    // swapping the end points can change the pixels.
    for (i64 i = 0; i <= ac; ++i)
      canvas.set(c1 + sc * i, r1 + sr * ((2 * i * ar + ac) / (2 * ac)), colour);
  } else {
    for (i64 i = 0; i <= ar; ++i)
      canvas.set(c1 + sc * ((2 * i * ac + ar) / (2 * ar)), r1 + sr * i, colour);
  }
}

void drawLine(Canvas& canvas, float x1, float y1, float x2, float y2, int colour) {
  line(canvas, canvas.column(x1), canvas.row(y1), canvas.column(x2), canvas.row(y2), colour);
}

// The radius uses the horizontal scale only, so the circle has one pixel radius in both
// directions: r = 100 at width 640 gives 79.875, hence 80.
void drawCircle(Canvas& canvas, float x, float y, float r, int colour) {
  const i64 R = clampPixel(
      std::nearbyintl(static_cast<long double>(r) * static_cast<long double>(canvas.width - 1) /
                      (static_cast<long double>(window.xmax) - window.xmin)));
  const i64 c = canvas.column(x), rw = canvas.row(y);
  if (c + R < 0 || c - R > canvas.width - 1 || rw + R < 0 || rw - R > canvas.height - 1) return;
  // The loop below would plot nothing for radius 0, as its b falls to -1 at once.
  if (R == 0) {
    canvas.set(c, rw, colour);
    return;
  }
  for (i64 a = 0;; ++a) {
    // The largest b >= a with 4a^2 + (2b - 1)^2 <= 4R^2, found from scratch.
    const long double room = std::max<long double>(0, 4 * R * R - 4 * a * a);
    // The estimate starts one higher so that rounding in the square root cannot miss the answer;
    // the integer test then walks b down. For R = 2, a = 1 it starts at 3 and stops at 2, since 4
    // + 9 <= 16.
    i64 b = static_cast<i64>((std::sqrt(room) + 1) / 2) + 1;
    while (b >= a && 4 * a * a + (2 * b - 1) * (2 * b - 1) > 4 * R * R) --b;
    // Past the diagonal the remaining points are mirror images of those already set.
    if (a > b) break;
    canvas.set(c + a, rw + b, colour);
    canvas.set(c - a, rw + b, colour);
    canvas.set(c + a, rw - b, colour);
    canvas.set(c - a, rw - b, colour);
    canvas.set(c + b, rw + a, colour);
    canvas.set(c - b, rw + a, colour);
    canvas.set(c + b, rw - a, colour);
    canvas.set(c - b, rw - a, colour);
  }
}

// The colour index must be 0 to 3, as it is not checked. The figure number is truncated to an
// integer, and values outside 0 to 7 draw nothing.
void drawFigure(Canvas& canvas, float fig, const PlainNode& n) {
  static const int colours[4] = {11, 10, 15, 12};
  const int colour = colours[n.colourIndex];
  const float x = n.x, y = n.y, s = n.size;
  const long double angle = static_cast<long double>(PI) / 6;
  const float a = static_cast<float>(s * std::cos(angle));
  const float b = static_cast<float>(s * std::sin(angle));
  switch (static_cast<int>(fig)) {
    case 0:
      drawCircle(canvas, x, y, s, colour);
      break;
    case 1:
      drawLine(canvas, x, y + s, x + a, y - b, colour);
      drawLine(canvas, x + a, y - b, x - a, y - b, colour);
      drawLine(canvas, x - a, y - b, x, y + s, colour);
      break;
    case 2: {
      // All four sides share these rounded corners, so they meet exactly. Row r1 is the lower edge
      // on the canvas.
      const i64 c1 = canvas.column(x - s), r1 = canvas.row(y - s), c2 = canvas.column(x + s),
                r2 = canvas.row(y + s);
      line(canvas, c1, r1, c2, r1, colour);
      line(canvas, c1, r2, c2, r2, colour);
      line(canvas, c1, r1, c1, r2, colour);
      line(canvas, c2, r1, c2, r2, colour);
      break;
    }
    case 3:
      drawLine(canvas, x - a, y + b, x + a, y + b, colour);
      drawLine(canvas, x + a, y + b, x, y - s, colour);
      drawLine(canvas, x, y - s, x - a, y + b, colour);
      break;
    case 4:
      drawLine(canvas, x - s, y, x + s, y, colour);
      drawLine(canvas, x, y - s, x, y + s, colour);
      break;
    case 5:
      // For the root, parent and node coincide, so this sets one pixel.
      drawLine(canvas, n.parentX, n.parentY, x, y, colour);
      break;
    case 6:
      canvas.set(canvas.column(x), canvas.row(y), colour);
      break;
    case 7:
      drawLine(canvas, x - s, y, x, y + s, colour);
      drawLine(canvas, x, y + s, x + s, y, colour);
      drawLine(canvas, x + s, y, x, y - s, colour);
      drawLine(canvas, x, y - s, x - s, y, colour);
      break;
    default:
      break;
  }
}

// Holds the per-level tables and the visitor for one recursion. The deepest level must lie in 0 to
// 15: the tables have 16 entries, and the recursion stops only on equality.
struct Walk {
  const PlainSettings& settings;
  float size[16];
  float step[16];
  float turn[4];
  int deepest;
  PlainNodeVisitor visit;
  void* context;

  // The subtree below a node, children in branch order 1, 2, 3.
  void children(int level, float x, float y, float heading, int colourIndex) {
    if (level == deepest) return;
    const int l = level + 1;
    for (int b = 1; b <= 3; ++b) {
      // The heading is rounded to float at every level and passed on, so rounding accumulates down
      // the tree; summing the turns in one go could give other bits.
      const float h = static_cast<float>(static_cast<long double>(heading) + turn[b]);
      // Heading 0 points up. A turn of -PI/2 makes the angle 0, so that branch goes right.
      const long double angle = static_cast<long double>(PI) * 0.5L + h;
      PlainNode n;
      n.parentX = x;
      n.parentY = y;
      n.x = static_cast<float>(std::cos(angle) * step[l] + x);
      n.y = static_cast<float>(std::sin(angle) * step[l] + y);
      // SCALE enlarges only the drawn figure; the distance between nodes comes from step and stays
      // the same.
      n.size = static_cast<float>(static_cast<long double>(size[l]) * settings.SCALE);
      // The three branches of the root choose the colour, and everything below inherits it.
      n.colourIndex = level == 0 ? b : colourIndex;
      // A node is visited before its subtree, so later figures overwrite earlier ones where they
      // overlap.
      visit(n, context);
      children(l, n.x, n.y, h, n.colourIndex);
    }
  }
};

}  // namespace

PlainSettings plainSettingsWithAngles(float FIG, float NIV, float CONTR, int hoek1Degrees,
                                      int hoek3Degrees) {
  PlainSettings s;
  s.FIG = FIG;
  s.NIV = NIV;
  s.CONTR = CONTR;
  s.defaultAngles = false;
  const long double pi = PI;
  s.HOEK1 = static_cast<float>(-pi * 0.5L);
  s.HOEK3 = static_cast<float>(pi * 0.5L);
  // At most one of each pair of loops runs. For -120 this one subtracts three times, rounding to
  // float after each step; computing the angle directly could differ in the last bits.
  for (int d = -90; d > hoek1Degrees; d -= 10) s.HOEK1 = static_cast<float>(s.HOEK1 - pi / 18);
  for (int d = -90; d < hoek1Degrees; d += 10) s.HOEK1 = static_cast<float>(pi / 18 + s.HOEK1);
  for (int d = 90; d > hoek3Degrees; d -= 10) s.HOEK3 = static_cast<float>(s.HOEK3 - pi / 18);
  for (int d = 90; d < hoek3Degrees; d += 10) s.HOEK3 = static_cast<float>(pi / 18 + s.HOEK3);
  return s;
}

// Visits the root and then its descendants depth first, passing context through untouched. NIV is
// truncated to give the deepest level; NIV 5 makes 364 visits.
void plainWalk(const PlainSettings& settings, PlainNodeVisitor visit, void* context) {
  Walk w{settings, {}, {}, {}, static_cast<int>(settings.NIV), visit, context};
  w.size[0] = 100;
  w.step[0] = 0;
  for (int l = 1; l <= 15; ++l) {
    w.size[l] = static_cast<float>(static_cast<long double>(w.size[l - 1]) * settings.CONTR);
    // A step is the sum of two neighbouring sizes: with CONTR 0.5 the sizes 100, 50, 25 give steps
    // of 150 and 75.
    w.step[l] = static_cast<float>(static_cast<long double>(w.size[l - 1]) + w.size[l]);
  }
  const long double pi = PI;
  w.turn[0] = 0;
  w.turn[1] = settings.defaultAngles ? static_cast<float>(-pi * 0.5L) : settings.HOEK1;
  w.turn[2] = 0;
  w.turn[3] = settings.defaultAngles ? static_cast<float>(pi * 0.5L) : settings.HOEK3;
  PlainNode root{
      0, 0, 0, 0, static_cast<float>(static_cast<long double>(w.size[0]) * settings.SCALE), 0};
  visit(root, context);
  w.children(0, 0, 0, 0, 0);
}

namespace {

// The canvas is copied, but the copy points at the same pixels, so drawing reaches the caller's
// buffer.
void drawTree(const PlainSettings& settings, Canvas canvas) {
  struct Context {
    Canvas canvas;
    float fig;
  } context{canvas, settings.FIG};
  // A lambda without captures converts to the plain function pointer the walk takes, so the canvas
  // and figure travel through the context pointer.
  plainWalk(
      settings,
      [](const PlainNode& n, void* c) {
        auto* ctx = static_cast<Context*>(c);
        drawFigure(ctx->canvas, ctx->fig, n);
      },
      &context);
}

}  // namespace

void plainPicture(const PlainSettings& settings, PlainFrame& frame) {
  // frame is a reference to the whole array, so sizeof gives all 307200 bytes, not the size of a
  // pointer.
  std::memset(frame, 0, sizeof frame);
  drawTree(settings, Canvas{&frame[0][0], 640, 480});
}

void plainPictureScaled(const PlainSettings& settings, int scale,
                        std::vector<std::uint8_t>& pixels) {
  const i64 width = 640 * scale, height = 480 * scale;
  // Must come before pixels.data() is taken, because resizing may move the storage.
  pixels.assign(static_cast<std::size_t>(width * height), 0);
  drawTree(settings, Canvas{pixels.data(), width, height});
}
