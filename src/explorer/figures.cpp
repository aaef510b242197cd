// figures.cpp - drawFigure: the base figure FIG for CurrentNode, in its branch colour.
//
// Coordinates are float sums and differences of the node's values (x - s, y + b, ...); on
// x86-64 float arithmetic gives exactly the long double result rounded to float.
#include <cmath>
#include <cstring>

#include "explorer.h"
#include "screen.h"

namespace {

// cos(PI / 6) and sin(PI / 6) depend on PI alone: evaluate them once per PI, not per figure.
void prepareTriangle() {
  Explorer& g = state;
  if (std::memcmp(&g.triangleForPi, &g.PI, sizeof g.PI) == 0 && g.triangleCos != 0) return;
  const long double angle = static_cast<long double>(g.PI) / 6;
  g.triangleCos = std::cos(angle);
  g.triangleSin = std::sin(angle);
  g.triangleForPi = g.PI;
}

// FIG holds a whole number as a float; FigureKind names its values.
bool is(float fig, FigureKind kind) { return fig == static_cast<float>(kind); }

}  // namespace

void drawFigure() {
  const CurrentNode& n = state.currentNode;
  const float fig = state.settings.FIG;
  const int colour = index(state.branchTable.colour[index(n.colourIndex)]);
  const float x = n.x, y = n.y, s = n.size;
  if (is(fig, FIGURE_CIRCLE)) {
    drawCircle(x, y, s, colour);
  } else if (is(fig, FIGURE_SQUARE)) {
    drawBox(x - s, y - s, x + s, y + s, colour);
  } else if (is(fig, FIGURE_TRIANGLE_UP) || is(fig, FIGURE_TRIANGLE_DOWN)) {
    prepareTriangle();
    const float a = static_cast<float>(s * state.triangleCos);  // triangleHalfWidth
    const float b = static_cast<float>(s * state.triangleSin);  // triangleBaseOffset
    if (is(fig, FIGURE_TRIANGLE_UP)) {
      drawLine(x, y + s, x + a, y - b, colour);
      drawLine(x + a, y - b, x - a, y - b, colour);
      drawLine(x - a, y - b, x, y + s, colour);
    } else {
      drawLine(x - a, y + b, x + a, y + b, colour);
      drawLine(x + a, y + b, x, y - s, colour);
      drawLine(x, y - s, x - a, y + b, colour);
    }
  } else if (is(fig, FIGURE_CROSS)) {
    drawLine(x - s, y, x + s, y, colour);
    drawLine(x, y - s, x, y + s, colour);
  } else if (is(fig, FIGURE_POINT)) {
    plotPoint(x, y, colour);
  } else if (is(fig, FIGURE_BRANCH)) {
    drawLine(n.parentX, n.parentY, x, y, colour);
  } else if (is(fig, FIGURE_RHOMBUS)) {
    drawLine(x - s, y, x, y + s, colour);
    drawLine(x, y + s, x + s, y, colour);
    drawLine(x + s, y, x, y - s, colour);
    drawLine(x, y - s, x - s, y, colour);
  }
}
