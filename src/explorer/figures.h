// SPDX-License-Identifier: GPL-2.0-only
// figures.h - the base figures: each figure's calls, written once, and the FIG dispatch.
//
// A figure is drawn from a few named points: its centre, x - across and x + across, y + up and
// y - down, and its parent's centre. drawShape makes a figure's calls from those points on any
// canvas: drawFigure's canvas is the logical drawing of screen.h, with the points as the float
// sums and differences of the node's values (x - s, y + b, ...); the fast renderer's canvas
// draws the same calls with the pixels those floats map to. Float arithmetic on two floats gives
// exactly the long double result rounded to float (64 bits hold more than twice the 24 of a
// float, so rounding twice changes nothing).
#pragma once

#include "explorer.h"
#include "screen.h"

// cos(PI / 6) and sin(PI / 6) for the triangles, evaluated once per PI (figures.cpp).
void prepareTriangle();

// a = s * cos(PI / 6) and b = s * sin(PI / 6), each rounded to float (prepareTriangle() first).
inline TriangleSize triangleSize(float s) {
  return {static_cast<float>(s * state.triangleCos), static_cast<float>(s * state.triangleSin)};
}

// FIG holds a whole number as a float; FigureKind names its values.
inline bool isFigure(float fig, FigureKind kind) {
  return fig == static_cast<float>(kind);
}

// Calls visit.template operator()<F>() for the figure FIG names, comparing it with 0, 2, 1, 3,
// 4, 6, 5 and 7 in this order; false, with nothing called, for a value outside 0..7.
template <class Visit>
inline bool forFigure(float fig, Visit&& visit) {
  if (isFigure(fig, FIGURE_CIRCLE)) return visit.template operator()<FIGURE_CIRCLE>(), true;
  if (isFigure(fig, FIGURE_SQUARE)) return visit.template operator()<FIGURE_SQUARE>(), true;
  if (isFigure(fig, FIGURE_TRIANGLE_UP))
    return visit.template operator()<FIGURE_TRIANGLE_UP>(), true;
  if (isFigure(fig, FIGURE_TRIANGLE_DOWN))
    return visit.template operator()<FIGURE_TRIANGLE_DOWN>(), true;
  if (isFigure(fig, FIGURE_CROSS)) return visit.template operator()<FIGURE_CROSS>(), true;
  if (isFigure(fig, FIGURE_POINT)) return visit.template operator()<FIGURE_POINT>(), true;
  if (isFigure(fig, FIGURE_BRANCH)) return visit.template operator()<FIGURE_BRANCH>(), true;
  if (isFigure(fig, FIGURE_RHOMBUS)) return visit.template operator()<FIGURE_RHOMBUS>(), true;
  return false;
}

template <FigureKind F>
inline constexpr bool IS_TRIANGLE = F == FIGURE_TRIANGLE_UP || F == FIGURE_TRIANGLE_DOWN;
// Figures drawn from more points than their centre (and, for a branch, its parent's).
template <FigureKind F>
inline constexpr bool HAS_EXTENT = F != FIGURE_POINT&& F != FIGURE_CIRCLE&& F != FIGURE_BRANCH;

// How far a figure of size s reaches from its centre: across to either side, up and down. A
// triangle's half base is a; the base of the triangle with its apex up lies b below the centre,
// the top side of the other b above it.
struct FigureReach {
  float across, up, down;
};
template <FigureKind F>
inline FigureReach figureReach(float s, const TriangleSize& t) {
  if constexpr (F == FIGURE_TRIANGLE_UP) return {t.halfWidth, s, t.baseOffset};
  if constexpr (F == FIGURE_TRIANGLE_DOWN) return {t.halfWidth, t.baseOffset, s};
  return {s, s, s};
}

// The named points of a figure, in logical units (float) or in pixels.
template <class T>
struct FigurePoints {
  T x, y;         // the centre
  T left, right;  // x - across, x + across
  T top, bottom;  // y + up, y - down (in pixels: the rows these map to)
  T parentX, parentY;
  T radius;  // a circle's
};

// The calls of one base figure, in their order, on a canvas with line, box, circle and point.
template <FigureKind F, class Canvas, class T>
constexpr void drawShape(Canvas& canvas, const FigurePoints<T>& p, int colour) {
  if constexpr (F == FIGURE_CIRCLE) {
    canvas.circle(p.x, p.y, p.radius, colour);
  } else if constexpr (F == FIGURE_SQUARE) {
    canvas.box(p.left, p.bottom, p.right, p.top, colour);
  } else if constexpr (F == FIGURE_TRIANGLE_UP) {
    canvas.line(p.x, p.top, p.right, p.bottom, colour);
    canvas.line(p.right, p.bottom, p.left, p.bottom, colour);
    canvas.line(p.left, p.bottom, p.x, p.top, colour);
  } else if constexpr (F == FIGURE_TRIANGLE_DOWN) {
    canvas.line(p.left, p.top, p.right, p.top, colour);
    canvas.line(p.right, p.top, p.x, p.bottom, colour);
    canvas.line(p.x, p.bottom, p.left, p.top, colour);
  } else if constexpr (F == FIGURE_CROSS) {
    canvas.line(p.left, p.y, p.right, p.y, colour);
    canvas.line(p.x, p.bottom, p.x, p.top, colour);
  } else if constexpr (F == FIGURE_POINT) {
    canvas.point(p.x, p.y, colour);
  } else if constexpr (F == FIGURE_BRANCH) {
    canvas.line(p.parentX, p.parentY, p.x, p.y, colour);
  } else if constexpr (F == FIGURE_RHOMBUS) {
    canvas.line(p.left, p.y, p.x, p.top, colour);
    canvas.line(p.x, p.top, p.right, p.y, colour);
    canvas.line(p.right, p.y, p.x, p.bottom, colour);
    canvas.line(p.x, p.bottom, p.left, p.y, colour);
  }
}

// The number of drawing operations of one figure.
template <FigureKind F>
constexpr int figureOperations() {
  struct Count {
    int calls = 0;
    constexpr void line(int, int, int, int, int) { ++calls; }
    constexpr void box(int, int, int, int, int) { ++calls; }
    constexpr void circle(int, int, int, int) { ++calls; }
    constexpr void point(int, int, int) { ++calls; }
  } count;
  drawShape<F>(count, FigurePoints<int>{}, 0);
  return count.calls;
}

// The figure's points for a node, as the float sums and differences of its values.
template <FigureKind F>
inline FigurePoints<float> figurePoints(const CurrentNode& n, const TriangleSize& triangle) {
  const float x = n.x, y = n.y, s = n.size;
  const FigureReach reach = figureReach<F>(s, triangle);
  return {x,         y, x - reach.across, x + reach.across, y + reach.up, y - reach.down, n.parentX,
          n.parentY, s};
}

// BranchTable.colour at the node's colour index, as a whole colour number.
inline int figureColour(const CurrentNode& n) {
  return index(state.branchTable.colour[index(n.colourIndex)]);
}

// The logical drawing operations of screen.h as a canvas.
struct LogicalCanvas {
  void line(float x1, float y1, float x2, float y2, int c) { drawLine(x1, y1, x2, y2, c); }
  void box(float x1, float y1, float x2, float y2, int c) { drawBox(x1, y1, x2, y2, c); }
  void circle(float x, float y, float r, int c) { drawCircle(x, y, r, c); }
  void point(float x, float y, int c) { plotPoint(x, y, c); }
};

// One node's figure with the logical operations; triangles take a and b of the node's size.
template <FigureKind F>
inline void drawFigureOf(const CurrentNode& n, int colour, const TriangleSize& triangle) {
  LogicalCanvas canvas;
  drawShape<F>(canvas, figurePoints<F>(n, triangle), colour);
}
