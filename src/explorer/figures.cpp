// SPDX-License-Identifier: GPL-2.0-only
// figures.cpp - drawFigure: the base figure FIG for CurrentNode, in its branch colour.
#include "figures.h"

#include <cmath>

void prepareTriangle() {
  Explorer& g = state;
  if (sameBits(g.triangleForPi, g.PI) && g.triangleCos != 0) return;
  const long double angle = static_cast<long double>(g.PI) / 6;
  g.triangleCos = std::cos(angle);
  g.triangleSin = std::sin(angle);
  g.triangleForPi = g.PI;
}

void drawFigure() {
  const CurrentNode& n = state.currentNode;
  const int colour = figureColour(n);
  forFigure(state.settings.FIG, [&]<FigureKind F>() {
    TriangleSize triangle{};
    if constexpr (IS_TRIANGLE<F>) {
      prepareTriangle();
      triangle = triangleSize(n.size);
    }
    drawFigureOf<F>(n, colour, triangle);
  });
}
