// SPDX-License-Identifier: GPL-2.0-only
// pixel_figures.h - the base figures drawn with pixels decided by the fast renderer.
//
// Replaces drawFigure's logical calls for a node whose pixels are known: drawShape makes the
// same calls, in the same order, with the pixels that the logical coordinates map to, through
// the pixel operations of the screen (each draws what its logical operation draws there).
// Proven equal by tests/picture_identity_test.cpp and the pixel operation tests of
// tests/screen_frame_test.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "figures.h"
#include "screen_pixels.h"

using Pixel = std::int64_t;
using FigurePixels = FigurePoints<Pixel>;

// The pixel operations of the screen as a canvas for drawShape.
struct PixelCanvas {
  void line(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int c) { drawPixelLine(c1, r1, c2, r2, c); }
  void box(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int c) { drawPixelBox(c1, r1, c2, r2, c); }
  void circle(Pixel c, Pixel r, Pixel radius, int c2) { drawPixelCircle(c, r, radius, c2); }
  void point(Pixel c, Pixel r, int c2) { plotPixel(c, r, c2); }
};

// The figures one drawing thread has drawn with pixel operations, by their pixels, since the
// colour last changed. Every figure drawn meanwhile has that colour, so a figure with the pixels
// of one drawn before sets no pixel that is not that colour already. Small figures the frame's
// record of repeated figures does not keep (it keeps long lines and large circles) are the most
// frequent here.
struct DrawnFigures {
  static constexpr int SLOTS = 4096;  // a power of two
  static constexpr int KEY = 6;
  std::int32_t key[SLOTS][KEY];
  std::uint32_t generation[SLOTS];  // an entry holds only where it equals `current`
  std::uint32_t current;
  int colour;

  // Forgets every figure: the picture starts, or the colour changes.
  void forget(int newColour) {
    colour = newColour;
    if (++current == 0) {
      std::memset(generation, 0, sizeof generation);
      current = 1;
    }
  }

  // True when the figure was drawn before; otherwise remembers it (in place of another).
  bool seen(const std::int32_t (&figure)[KEY]) {
    std::uint32_t h = 0;
    for (std::int32_t v : figure) h = (h ^ static_cast<std::uint32_t>(v)) * 0x9E3779B1u;
    const std::uint32_t slot = (h >> 20) & (SLOTS - 1);
    if (generation[slot] == current && std::memcmp(key[slot], figure, sizeof figure) == 0)
      return true;
    generation[slot] = current;
    std::memcpy(key[slot], figure, sizeof figure);
    return false;
  }
};

// The pixels that tell one figure of kind F from another: its centre and what it is drawn to.
template <FigureKind F>
inline void figureKey(const FigurePixels& p, std::int32_t (&key)[DrawnFigures::KEY]) {
  const auto i32 = [](Pixel v) { return static_cast<std::int32_t>(v); };
  if constexpr (F == FIGURE_CIRCLE) {
    key[0] = i32(p.x), key[1] = i32(p.y), key[2] = i32(p.radius), key[3] = key[4] = key[5] = 0;
  } else if constexpr (F == FIGURE_BRANCH) {
    key[0] = i32(p.x), key[1] = i32(p.y), key[2] = i32(p.parentX), key[3] = i32(p.parentY);
    key[4] = key[5] = 0;
  } else {
    key[0] = i32(p.x), key[1] = i32(p.y), key[2] = i32(p.left), key[3] = i32(p.right);
    key[4] = i32(p.top), key[5] = i32(p.bottom);
  }
}

// The figure with its pixels. A figure within one pixel sets it once; one this thread has drawn
// already in this colour is only counted.
template <FigureKind F>
inline void drawFigurePixels(const FigurePixels& p, int colour, DrawnFigures& drawn) {
  constexpr int operations = figureOperations<F>();
  if constexpr (F == FIGURE_POINT) {
    plotPixel(p.x, p.y, colour);
    return;
  }
  // Pixels never decrease along an axis: a figure whose extreme points share a pixel is that
  // pixel.
  if (HAS_EXTENT<F> && p.left == p.right && p.top == p.bottom)
    return drawPixelDot(p.left, p.top, colour, operations);
  std::int32_t key[DrawnFigures::KEY];
  figureKey<F>(p, key);
  if (drawn.seen(key)) return skipDrawingOperations(operations);
  PixelCanvas canvas;
  drawShape<F>(canvas, p, colour);
}
