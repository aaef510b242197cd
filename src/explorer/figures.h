// figures.h - the base figures, one inline function per FigureKind.
//
// drawFigure decides FIG for one node; the walk decides it once per picture and draws every
// node through the same functions, so both make exactly the same calls. Coordinates are float
// sums and differences of the node's values (x - s, y + b, ...); on x86-64 float arithmetic
// gives exactly the long double result rounded to float.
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

// BranchTable.colour at the node's colour index, as a whole colour number.
inline int figureColour(const CurrentNode& n) {
  return index(state.branchTable.colour[index(n.colourIndex)]);
}

// The calls of one base figure, in their order; triangles take a and b of the node's size.
template <FigureKind F>
inline void drawFigureOf(const CurrentNode& n, int colour, const TriangleSize& triangle) {
  const float x = n.x, y = n.y, s = n.size;
  if constexpr (F == FIGURE_CIRCLE) {
    drawCircle(x, y, s, colour);
  } else if constexpr (F == FIGURE_SQUARE) {
    drawBox(x - s, y - s, x + s, y + s, colour);
  } else if constexpr (F == FIGURE_TRIANGLE_UP) {
    const float a = triangle.halfWidth, b = triangle.baseOffset;  // half base; base below centre
    drawLine(x, y + s, x + a, y - b, colour);
    drawLine(x + a, y - b, x - a, y - b, colour);
    drawLine(x - a, y - b, x, y + s, colour);
  } else if constexpr (F == FIGURE_TRIANGLE_DOWN) {
    const float a = triangle.halfWidth, b = triangle.baseOffset;
    drawLine(x - a, y + b, x + a, y + b, colour);
    drawLine(x + a, y + b, x, y - s, colour);
    drawLine(x, y - s, x - a, y + b, colour);
  } else if constexpr (F == FIGURE_CROSS) {
    drawLine(x - s, y, x + s, y, colour);
    drawLine(x, y - s, x, y + s, colour);
  } else if constexpr (F == FIGURE_POINT) {
    plotPoint(x, y, colour);
  } else if constexpr (F == FIGURE_BRANCH) {
    drawLine(n.parentX, n.parentY, x, y, colour);
  } else if constexpr (F == FIGURE_RHOMBUS) {
    drawLine(x - s, y, x, y + s, colour);
    drawLine(x, y + s, x + s, y, colour);
    drawLine(x + s, y, x, y - s, colour);
    drawLine(x, y - s, x - s, y, colour);
  }
}
