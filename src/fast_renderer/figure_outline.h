// SPDX-License-Identifier: GPL-2.0-only
// figure_outline.h - which pixels a figure drawn from pixel estimates can reach.
//
// A figure's corners (or a circle's centre) are known as pixel estimates within a slack of the
// values the drawing maps; the screen draws lines between the corners' pixels and circles of a
// whole pixel radius around the centre's pixel. Every pixel drawn then lies within
// OUTLINE_NEAR plus the slack of the outline drawn through the estimates themselves. Once few
// pixels are left undecided, the backwards walk draws only the figures that can reach one.
// Proven against the screen's own lines and circles by tests/figure_outline_test.cpp.
#pragma once

#include <algorithm>
#include <cmath>

#include "explorer.h"

// How far beyond the slack a drawn pixel can lie from the outline through the estimates: a
// line's end pixel lies within half a pixel of its end along each axis (0.71 across), and a
// line's pixels within half a pixel of the line between its end pixels; a circle's pixels lie
// within one pixel of the ring of its pixel radius around the centre's pixel, which lies within
// 0.71 of the centre's estimate.
inline constexpr double OUTLINE_NEAR = 2;

// One figure's outline around its centre, in pixels: `across` columns to either side, its top
// `up` rows above and its bottom `down` rows below (as BlockPlan gives them: both negative where
// the rows run upwards), or a circle's radius.
struct FigureOutline {
  // A side of a box, a triangle or a rhombus: a pixel |dc| columns across from the centre and
  // dr rows below it lies across * |dc| + down * dr - offset pixels beyond it (below 0: on the
  // centre's side). The figures are symmetric across; a figure with fewer sides repeats one.
  struct Side {
    double across, down, offset;
  };
  static constexpr int SIDES = 3;
  Side side[SIDES];
  double radius;  // a circle's
  double arm[3];  // a cross's: across, up and down, each as a length
};

template <FigureKind F>
inline FigureOutline figureOutline(double across, double up, double down, double radius) {
  // The rows of the top and the bottom corners as the mapping gives them: u above the centre's
  // row and w below it, or the other way round where the rows run upwards.
  const double a = std::fabs(across), u = up, w = down;
  // The side through corners (x1, y1) and (x2, y2) with the centre on its inner side.
  const auto through = [](double x1, double y1, double x2, double y2) {
    double nc = y2 - y1, nr = x1 - x2;
    const double length = std::hypot(nc, nr);
    if (!(length > 0)) return FigureOutline::Side{0, 0, 0};
    nc /= length, nr /= length;
    double offset = nc * x1 + nr * y1;
    if (offset < 0) nc = -nc, nr = -nr, offset = -offset;
    return FigureOutline::Side{nc, nr, offset};
  };
  FigureOutline o{};
  o.radius = std::fabs(radius);
  o.arm[0] = a, o.arm[1] = std::fabs(u), o.arm[2] = std::fabs(w);
  FigureOutline::Side(&side)[FigureOutline::SIDES] = o.side;
  const FigureOutline::Side top = through(-a, -u, a, -u), bottom = through(-a, w, a, w);
  if constexpr (F == FIGURE_SQUARE) {
    side[0] = {1, 0, a}, side[1] = bottom, side[2] = top;
  } else if constexpr (F == FIGURE_TRIANGLE_UP) {  // the apex at the top
    side[0] = side[2] = bottom, side[1] = through(0, -u, a, w);
  } else if constexpr (F == FIGURE_TRIANGLE_DOWN) {  // the apex at the bottom
    side[0] = side[2] = top, side[1] = through(a, -u, 0, w);
  } else if constexpr (F == FIGURE_RHOMBUS) {
    side[0] = side[2] = through(a, 0, 0, w), side[1] = through(a, 0, 0, -u);
  }
  return o;
}

// Whether the figure with this outline can reach the pixel dc columns right of and dr rows below
// its centre's estimates, `near` being OUTLINE_NEAR plus the slack of the estimates. A branch is
// the line from its parent, lc columns and lr rows from the centre. A pixel further than `near`
// inside every side of a box, a triangle or a rhombus, or further than that outside one, is not
// reached.
template <FigureKind F>
inline bool outlineMayReach(const FigureOutline& o, double dc, double dr, double lc, double lr,
                            double near) {
  if constexpr (F == FIGURE_CIRCLE) {
    const double distance = dc * dc + dr * dr;
    const double in = o.radius - near, out = o.radius + near;
    return distance <= out * out && (in <= 0 || distance >= in * in);
  } else if constexpr (F == FIGURE_CROSS) {
    // Each arm reaches `up` above or `down` below as its rows map (either way round).
    const double arm = std::max(o.arm[1], o.arm[2]);
    return (std::fabs(dr) <= near && std::fabs(dc) <= o.arm[0] + near) ||
           (std::fabs(dc) <= near && std::fabs(dr) <= arm + near);
  } else if constexpr (F == FIGURE_BRANCH) {
    const double length = lc * lc + lr * lr;
    const double t = length > 0 ? std::clamp((dc * lc + dr * lr) / length, 0.0, 1.0) : 0.0;
    const double ec = dc - t * lc, er = dr - t * lr;
    return ec * ec + er * er <= near * near;
  } else if constexpr (F == FIGURE_POINT) {
    return std::fabs(dc) <= near && std::fabs(dr) <= near;
  } else {
    const double across = std::fabs(dc);
    double beyond = -HUGE_VAL;  // how far the pixel lies beyond the side it is furthest beyond
    for (const FigureOutline::Side& side : o.side)
      beyond = std::max(beyond, side.across * across + side.down * dr - side.offset);
    return beyond >= -near && beyond <= near;
  }
}
