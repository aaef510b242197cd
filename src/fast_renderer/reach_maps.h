// SPDX-License-Identifier: GPL-2.0-only
// reach_maps.h - whether a figure can reach a pixel not yet decided, told by one lookup once few
// are left.
//
// Late in a backwards walk of a covering picture most figures are drawn over decided pixels:
// each draws its lines through tiles with a hole or two in them, to set nothing. A figure's
// pixel operations set the same pixels, moved, wherever their coordinates are moved (by whole
// pixels), so figures whose calls differ only by such a move have one shape. Per shape, a map
// of the places (the first point of the figure's first call) from where a figure of that shape
// sets one of the pixels left undecided answers for every figure of it. The maps are made from
// the pixels left when at most LISTED are; pixels only become decided, so a place a map leaves
// out stays out. The maps are made again whenever half of those pixels have been decided, and
// given up where the set of undecided pixels changes (undecidedPixelCount). One drawing
// thread's; nothing of it is allocated.
// Proven equal to drawing every figure by tests/picture_identity_test.cpp and
// tests/reach_maps_test.cpp.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pixel_figures.h"

struct ReachMaps {
  static constexpr int LISTED = 2048;  // maps are made once at most this many pixels are left
  static constexpr int SHAPES = 16;    // shapes with a map at one time
  static constexpr int SPAN = 512;     // a shape reaching further from its first point has no map
  static constexpr int WORDS = (SCREEN_WIDTH + 2 * SPAN + 63) / 64;  // per row of a map
  static constexpr int ROWS = SCREEN_HEIGHT + 2 * SPAN;
  static constexpr int KEYS = 64;  // a power of two: the shapes looked up, mapped or not

  // A figure's shape: the points its calls use, from the first of them (ShapeFields), SPAN added,
  // 11 bits each, with its kind; 0 for none.
  using Shape = std::uint64_t;
  // A shape looked up since the maps were made: its map, or how many of its figures drawn without
  // one set no pixel.
  static constexpr std::int16_t NO_MAP = -1, NEVER = -2;  // NEVER: too large for one
  struct Key {
    Shape shape;
    std::int16_t map;
    bool used;
    std::uint32_t futile;  // its figures drawn that set no pixel, as far as told
  };
  // A shape's map: a bit per place (column + right, row + below) from which it sets a pixel
  // left, for places within columns -right..SCREEN_WIDTH - 1 + left and rows likewise; beyond
  // them it sets no pixel of the screen.
  struct Map {
    Shape shape;
    std::int32_t left, right, above, below;  // how far its pixels lie from its first point
    std::int32_t first, count;               // its pixels in pixelColumn and pixelRow
    std::uint32_t skipped;                   // figures it told set no pixel since it was made
    std::uint64_t bits[ROWS][WORDS];
  };

  bool active = false;         // figures are looked up
  bool made = false;           // the maps hold for the pixels listed
  std::uint32_t pixelSet = 0;  // undecidedPixelCount's number of the pixels listed
  // Figures looked up since the pixels were listed: where many are and no shape has a map, the
  // shapes hardly repeat, and figures are no longer looked up until the pixels are listed again.
  std::uint32_t lookups = 0;
  int listed = 0;
  std::uint32_t undecided[LISTED];
  Key key[KEYS];
  int keys = 0;
  int maps = 0;
  Map map[SHAPES];
  // The pixels of every map's shape from its first point, one after the other.
  static constexpr int PIXELS = 4 * PixelList::CAPACITY;
  std::int16_t pixelColumn[PIXELS], pixelRow[PIXELS];
  int pixelCount = 0;
  PixelList scratch;
  Key* drawnKey = nullptr;       // the shape of the figure last drawn without a map
  std::int64_t drawnBefore = 0;  // the pixels left before it was drawn
  std::uint32_t weight = 1;      // the figures it stands for

  // Before a block is drawn backwards: makes the maps again where the set of undecided pixels has
  // changed or halved, once at most LISTED are left; gives them up where more are. While no
  // figure is looked up, one block in eight asks.
  void refresh() {
    if (active || (++idle & 7) == 0) refreshNow();
  }

  // False where the figure sets no pixel left undecided (as of the last refresh, and so now).
  // Out of line: most figures drawn backwards are drawn while more pixels are left.
  template <FigureKind F>
  [[gnu::noinline]] bool mayReach(const FigurePixels& p);

 private:
  std::uint32_t idle = 0;
  void refreshNow();
  static std::uint32_t slotOf(Shape shape) {
    return static_cast<std::uint32_t>((shape * 0x9E3779B97F4A7C15u) >> 58) & (KEYS - 1);
  }
  // The key of a shape looked up before, or null.
  Key* find(Shape shape);
  Key& insertKey(Shape shape, int map);
  template <FigureKind F>
  void addMap(Key& k, const FigurePixels& p);
  void makeMap(Map& m);
};

// The points of a figure of kind F its calls are made from, told once from drawShape: the columns
// and the rows among x, left, right, parentX and y, top, bottom, parentY (the first column and row
// of its first call first: where its shape is taken from), and whether it has a radius.
struct ShapeFields {
  Pixel FigurePixels::*column[4];
  Pixel FigurePixels::*row[4];
  int columns = 0, rows = 0;
  bool radius = false;
};

// The points of a figure in the order of FigurePoints.
inline constexpr Pixel FigurePixels::*SHAPE_FIELD[] = {
    &FigurePixels::x,       &FigurePixels::y,       &FigurePixels::left,
    &FigurePixels::right,   &FigurePixels::top,     &FigurePixels::bottom,
    &FigurePixels::parentX, &FigurePixels::parentY, &FigurePixels::radius};

template <FigureKind F>
constexpr ShapeFields shapeFields() {
  struct Canvas {
    ShapeFields f{};
    constexpr void add(Pixel FigurePixels::* (&to)[4], int& count, int i) {
      for (int n = 0; n < count; ++n)
        if (to[n] == SHAPE_FIELD[i]) return;
      to[count++] = SHAPE_FIELD[i];
    }
    constexpr void line(int c1, int r1, int c2, int r2, int) {
      add(f.column, f.columns, c1), add(f.row, f.rows, r1);
      add(f.column, f.columns, c2), add(f.row, f.rows, r2);
    }
    constexpr void box(int c1, int r1, int c2, int r2, int colour) { line(c1, r1, c2, r2, colour); }
    constexpr void circle(int c, int r, int, int) {
      add(f.column, f.columns, c), add(f.row, f.rows, r);
      f.radius = true;
    }
    constexpr void point(int c, int r, int) { add(f.column, f.columns, c), add(f.row, f.rows, r); }
  } canvas;
  drawShape<F>(canvas, FigurePoints<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}, 0);
  return canvas.f;
}

// The shape of a figure of kind F, and where it is taken from; 0 where a point lies more than
// SPAN before the first, or too far after it (or the radius is out of the same range).
template <FigureKind F>
inline ReachMaps::Shape shapeOf(const FigurePixels& p, Pixel& c0, Pixel& r0) {
  constexpr ShapeFields FIELDS = shapeFields<F>();
  constexpr int SPAN = ReachMaps::SPAN;
  static_assert(FIELDS.columns + FIELDS.rows + FIELDS.radius - 2 <= 5);
  c0 = p.*FIELDS.column[0], r0 = p.*FIELDS.row[0];
  std::uint64_t shape = std::uint64_t{1} << 63 | static_cast<std::uint64_t>(F) << 55;
  std::uint64_t outside = 0;  // a value below -SPAN, or too large for 11 bits, sets bits above them
  int at = 0;
  const auto add = [&](Pixel value) {
    const auto v = static_cast<std::uint64_t>(value + SPAN);
    outside |= v;
    shape |= v << at;
    at += 11;
  };
  for (int n = 1; n < FIELDS.columns; ++n) add(p.*FIELDS.column[n] - c0);
  for (int n = 1; n < FIELDS.rows; ++n) add(p.*FIELDS.row[n] - r0);
  if constexpr (FIELDS.radius) add(p.radius);
  return outside >> 11 == 0 ? shape : 0;
}

// A shape gets a map once four times as many of its figures drawn set no pixel as pixels were
// listed: making the map costs about as much as drawing a few times that many of its figures, and
// fewer did not pay across pictures. Whether a figure drawn set a pixel is told at the next lookup
// by the count of pixels left (where other drawing in between set one, the figure counts as
// having set it).
template <FigureKind F>
bool ReachMaps::mayReach(const FigurePixels& p) {
  std::uint32_t set;
  if (drawnKey != nullptr && undecidedPixelCount(set) == drawnBefore) drawnKey->futile += weight;
  drawnKey = nullptr;
  // Until a shape has a map, one figure in four is looked up, and counts four times.
  weight = maps == 0 ? 4 : 1;
  if (maps == 0) {
    if ((++lookups & 3) != 0) return true;
    if (lookups > 64 * static_cast<std::uint32_t>(listed)) active = false;
  }
  Pixel c0, r0;
  const Shape shape = shapeOf<F>(p, c0, r0);
  if (shape == 0) return true;
  Key* k = find(shape);
  if (k == nullptr) {
    if (keys >= KEYS / 2) return true;  // too many shapes: their figures are drawn
    k = &insertKey(shape, NO_MAP);
  }
  if (k->map < 0) {
    if (k->map == NEVER) return true;
    if (k->futile < 4 * static_cast<std::uint32_t>(listed) || maps == SHAPES) {
      drawnKey = k;
      drawnBefore = undecidedPixelCount(set);
      return true;
    }
    addMap<F>(*k, p);
    if (k->map < 0) return true;
  }
  Map& s = map[k->map];
  const Pixel c = c0 + s.right, r = r0 + s.below;
  if (c >= 0 && r >= 0 && c < SCREEN_WIDTH + s.left + s.right &&
      r < SCREEN_HEIGHT + s.above + s.below && (s.bits[r][c >> 6] >> (c & 63) & 1) != 0)
    return true;
  ++s.skipped;
  return false;
}

// Adds the pixels a figure's pixel operations set, less (c0, r0), to a list (see PixelList).
struct PixelListCanvas {
  PixelList& list;
  Pixel c0 = 0, r0 = 0;
  void line(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int) {
    linePixelList(c1 - c0, r1 - r0, c2 - c0, r2 - r0, list);
  }
  void box(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int) {
    boxPixelList(c1 - c0, r1 - r0, c2 - c0, r2 - r0, list);
  }
  void circle(Pixel c, Pixel r, Pixel radius, int) {
    circlePixelList(c - c0, r - r0, radius, list);
  }
  void point(Pixel c, Pixel r, int) { boxPixelList(c - c0, r - r0, c - c0, r - r0, list); }
};

// A map for the shape of key k (NEVER where it is too large).
template <FigureKind F>
void ReachMaps::addMap(Key& k, const FigurePixels& p) {
  k.map = NEVER;
  // The shape's pixels from its first point, as its pixel operations set them.
  Pixel c0, r0;
  shapeOf<F>(p, c0, r0);
  scratch.count = 0;
  scratch.full = false;
  PixelListCanvas canvas{scratch, c0, r0};
  drawShape<F>(canvas, p, 0);
  if (scratch.full || scratch.count > PIXELS - pixelCount) return;
  Map& m = map[maps];
  m.shape = k.shape;
  m.first = pixelCount;
  m.count = 0;
  m.left = m.right = m.above = m.below = 0;
  for (int i = 0; i < scratch.count; ++i) {
    const std::int32_t c = scratch.column[i], r = scratch.row[i];
    m.left = std::max(m.left, -c), m.right = std::max(m.right, c);
    m.above = std::max(m.above, -r), m.below = std::max(m.below, r);
  }
  if (m.left + m.right >= WORDS * 64 - SCREEN_WIDTH || m.above + m.below >= ROWS - SCREEN_HEIGHT)
    return;
  for (int i = 0; i < scratch.count; ++i) {
    pixelColumn[m.first + i] = static_cast<std::int16_t>(scratch.column[i]);
    pixelRow[m.first + i] = static_cast<std::int16_t>(scratch.row[i]);
  }
  m.count = scratch.count;
  pixelCount += m.count;
  makeMap(m);
  k.map = static_cast<std::int16_t>(maps++);
}
