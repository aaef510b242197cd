// figures.cpp - drawFigure: the base figure FIG for CurrentNode, in its branch colour.
#include "figures.h"

#include <cmath>
#include <cstring>

void prepareTriangle() {
  Explorer& g = state;
  if (std::memcmp(&g.triangleForPi, &g.PI, sizeof g.PI) == 0 && g.triangleCos != 0) return;
  const long double angle = static_cast<long double>(g.PI) / 6;
  g.triangleCos = std::cos(angle);
  g.triangleSin = std::sin(angle);
  g.triangleForPi = g.PI;
}

void drawFigure() {
  const CurrentNode& n = state.currentNode;
  const float fig = state.settings.FIG;
  const int colour = figureColour(n);
  const TriangleSize none{};
  // FIG is compared with 0, 2, 1, 3, 4, 6, 5 and 7; a value outside 0..7 draws nothing.
  if (isFigure(fig, FIGURE_CIRCLE)) {
    drawFigureOf<FIGURE_CIRCLE>(n, colour, none);
  } else if (isFigure(fig, FIGURE_SQUARE)) {
    drawFigureOf<FIGURE_SQUARE>(n, colour, none);
  } else if (isFigure(fig, FIGURE_TRIANGLE_UP)) {
    prepareTriangle();
    drawFigureOf<FIGURE_TRIANGLE_UP>(n, colour, triangleSize(n.size));
  } else if (isFigure(fig, FIGURE_TRIANGLE_DOWN)) {
    prepareTriangle();
    drawFigureOf<FIGURE_TRIANGLE_DOWN>(n, colour, triangleSize(n.size));
  } else if (isFigure(fig, FIGURE_CROSS)) {
    drawFigureOf<FIGURE_CROSS>(n, colour, none);
  } else if (isFigure(fig, FIGURE_POINT)) {
    drawFigureOf<FIGURE_POINT>(n, colour, none);
  } else if (isFigure(fig, FIGURE_BRANCH)) {
    drawFigureOf<FIGURE_BRANCH>(n, colour, none);
  } else if (isFigure(fig, FIGURE_RHOMBUS)) {
    drawFigureOf<FIGURE_RHOMBUS>(n, colour, none);
  }
}
