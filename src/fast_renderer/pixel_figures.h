// SPDX-License-Identifier: GPL-2.0-only
// pixel_figures.h - the base figures drawn with pixels decided by the fast renderer.
//
// Replaces drawFigure's logical calls for a node whose pixels are known: drawShape makes the
// same calls, in the same order, with the pixels that the logical coordinates map to, through
// the pixel operations of the screen (each draws what its logical operation draws there).
// Proven equal by tests/picture_identity_test.cpp and the pixel operation tests of
// tests/screen_frame_test.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "figures.h"
#include "screen_pixels.h"

using Pixel = std::int64_t;
using FigurePixels = FigurePoints<Pixel>;

// Whether the rectangle c1..c2, r1..r2 lies wholly beside the columns of the screen or beside its
// rows firstRow..lastRow (a drawing thread's rows, or all of them).
inline bool outsideRows(Pixel c1, Pixel c2, Pixel r1, Pixel r2, Pixel firstRow = 0,
                        Pixel lastRow = SCREEN_HEIGHT - 1) {
  return c2 < 0 || c1 >= SCREEN_WIDTH || r2 < firstRow || r1 > lastRow;
}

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
// A picture starts with the first FIRST_SLOTS entries. Walked backwards, it widens to all SLOTS
// once WIDE_AFTER figures have been found and at least one in WIDE_SHARE + 1 of those looked for
// was found (widen, asked once per block the walk draws): a figure there may recur from
// anywhere in the walk. Where few are found, the first entries stay in the nearer caches, and
// the few found are not worth the misses of the larger record (FIG 1 -150 350 0.75 0.7, 68,000
// found of 400,000, took 0.91 of its time with the first entries only; FIG 1 -70 110 (via 130)
// 0.7 2, 30,000 of 411,000, 0.94).
// Walked forward, a figure recurs soon after or not at all, and a picture that finds few misses
// the cache more in the larger record than it saves. (Counted and timed: with 65,536 entries in
// place of 4,096, FIG 3 -320 80 1.0000001 1, walked backwards, ran 0.72 of its instructions in
// 0.75 of its time; FIG 5 -100 110 0.65 2, walked forward, took 1.13 of its time, and FIG 2 -190
// 20 (via 130) 0.85 1, walked backwards and finding 2,800 figures, 1.12.)
struct DrawnFigures {
  static constexpr int SLOTS = 65536;       // a power of two
  static constexpr int FIRST_SLOTS = 4096;  // a power of two
  static constexpr std::uint32_t WIDE_AFTER = 16384, WIDE_SHARE = 4;
  static constexpr int KEY = 3;  // two 32-bit pixel coordinates per word
  using Key = std::uint64_t[KEY];
  std::uint64_t key[SLOTS][KEY];
  std::uint32_t generation[SLOTS];  // an entry holds only where it equals `current`
  int slotShift;                    // the entries in use now: 2^(64 - slotShift)
  std::uint32_t current;
  int colour;
  // In this picture: figures found drawn before and figures drawn; blocks drawn figure by
  // figure, blocks looked up among the blocks drawn before (blocks.h) and blocks found there.
  std::uint32_t found, missed, blocksDrawn, blocksLookedUp, blocksFound;
  // Of those found, the figures passed over as near twins (blocks.h). Subtrees of blocks looked
  // up among those drawn before (DrawnSubtrees, blocks.h) and found there.
  std::uint32_t twinsPassed, subtreesLookedUp, subtreesFound;
  // Points of spread blocks (blocks.h) drawn from their estimates, and those drawn exactly.
  std::uint32_t spreadDecided, spreadExact;

  // Forgets every figure as a picture starts, with the first entries.
  void startPicture() {
    slotShift = 64 - std::countr_zero(static_cast<unsigned>(FIRST_SLOTS));
    forget(-1);
  }

  // In a picture walked backwards: all entries once many figures have been found, and not few
  // of those looked for. Widened, the record loses what it held (each figure is looked for in
  // another entry), and those figures are drawn once more.
  void widen() {
    if (findsMany()) slotShift = 64 - std::countr_zero(static_cast<unsigned>(SLOTS));
  }
  // Whether many figures have been found, and not few of those looked for.
  bool findsMany() const { return found >= WIDE_AFTER && found * WIDE_SHARE >= missed; }

  // Forgets every figure: the picture starts (-1), or the colour changes.
  void forget(int newColour) {
    if (newColour < 0)
      found = missed = blocksDrawn = blocksLookedUp = blocksFound = spreadDecided = spreadExact =
          twinsPassed = subtreesLookedUp = subtreesFound = 0;
    colour = newColour;
    if (++current == 0) {
      std::memset(generation, 0, sizeof generation);
      current = 1;
    }
  }

  // Whether blocks of figures of kind F are worth looking up among the blocks drawn before: a
  // block draws many figures (where most of a block is settled whole, it costs less than the
  // margins of one block looked up in vain), and whole blocks repeat (or too few have been
  // looked up to tell). They are looked up from the first blocks on: blocks found are not drawn,
  // so where they repeat the blocks drawn stay few. (Waiting for thousands of figures found
  // drawn before first, many pictures whose blocks repeat never looked one up: by then most of
  // their blocks were settled whole, with fewer than 16 figures drawn per block.) The margins of
  // a block cost about a quarter of drawing its points.
  template <FigureKind F>
  bool repeating() const {
    constexpr bool points = F == FIGURE_POINT;
    return found + missed > 16 * blocksDrawn &&
           (blocksLookedUp < 512 || (points ? 4 : 32) * blocksFound > blocksLookedUp);
  }

  // Whether spread blocks of points pay: where many of their points lie near a pixel edge and
  // are drawn exactly, settling their smaller subtrees whole saves more.
  bool spreadPays() const { return spreadDecided < 16384 || spreadExact * 16 < spreadDecided; }

  // The entry that keeps the figure.
  std::uint32_t slotOf(const Key& figure) const {
    const std::uint64_t mixed =
        (figure[0] * 0x9E3779B97F4A7C15u ^ figure[1]) * 0xC2B2AE3D27D4EB4Fu ^ figure[2];
    return static_cast<std::uint32_t>((mixed * 0x9E3779B97F4A7C15u) >> slotShift) & (SLOTS - 1);
  }
  // Whether entry `slot` keeps the figure.
  bool keeps(std::uint32_t slot, const Key& figure) const {
    const std::uint64_t(&entry)[KEY] = key[slot];
    return generation[slot] == current && entry[0] == figure[0] && entry[1] == figure[1] &&
           entry[2] == figure[2];
  }
  // Whether the figure was drawn before (it is not remembered where not).
  bool holds(const Key& figure) const { return keeps(slotOf(figure), figure); }
  // True when the figure was drawn before; otherwise remembers it (in place of another).
  bool seen(const Key& figure) {
    const std::uint32_t slot = slotOf(figure);
    if (keeps(slot, figure)) return ++found, true;
    std::uint64_t(&entry)[KEY] = key[slot];
    ++missed;
    generation[slot] = current;
    entry[0] = figure[0], entry[1] = figure[1], entry[2] = figure[2];
    return false;
  }
};

// The pixels that tell one figure of kind F from another: its centre and what it is drawn to.
template <FigureKind F>
inline void figureKey(const FigurePixels& p, DrawnFigures::Key& key) {
  const auto pair = [](Pixel a, Pixel b) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 |
           static_cast<std::uint32_t>(b);
  };
  if constexpr (F == FIGURE_CIRCLE) {
    key[0] = pair(p.x, p.y), key[1] = pair(p.radius, 0), key[2] = 0;
  } else if constexpr (F == FIGURE_BRANCH) {
    key[0] = pair(p.x, p.y), key[1] = pair(p.parentX, p.parentY), key[2] = 0;
  } else {
    key[0] = pair(p.x, p.y), key[1] = pair(p.left, p.right), key[2] = pair(p.top, p.bottom);
  }
}

// Figures of several lines, or a box: drawn as a stamp where they are small. (A single line
// costs less drawn than stamped.)
template <FigureKind F>
inline constexpr bool STAMPED = F != FIGURE_POINT&& F != FIGURE_CIRCLE&& F != FIGURE_BRANCH;

// The stamps of small figures, by their pixels from their corner: a stamp depends on nothing
// else, so once made it holds for every later picture. One drawing thread's.
struct FigureStamps {
  static constexpr int SLOTS = 4096;  // a power of two
  std::uint32_t key[SLOTS] = {};      // 0: an empty slot
  PixelStamp stamp[SLOTS];
};

// The canvas that adds a figure's pixels to a stamp with its corner at (left, top).
struct StampCanvas {
  PixelStamp& stamp;
  Pixel left, top;
  void line(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int) {
    stampLine(stamp, c1 - left, r1 - top, c2 - left, r2 - top);
  }
  void box(Pixel c1, Pixel r1, Pixel c2, Pixel r2, int) {
    stampBox(stamp, c1 - left, r1 - top, c2 - left, r2 - top);
  }
  void circle(Pixel, Pixel, Pixel, int) {}
  void point(Pixel, Pixel, int) {}
};

// Where a figure of kind F (STAMPED) lies within a stamp whose rows lie on the screen: its corner,
// its height and the key of its stamp, which holds the kind and every pixel the figure is drawn
// from, taken from the corner.
struct StampPlace {
  Pixel left, top, height;
  std::uint32_t key;
};

template <FigureKind F>
inline bool stampPlace(const FigurePixels& p, StampPlace& place) {
  // Most figures too large are told by their sides.
  if (std::abs(p.right - p.left) >= STAMP_SIZE || std::abs(p.bottom - p.top) >= STAMP_SIZE)
    return false;
  constexpr bool CENTRED = F == FIGURE_CROSS || F == FIGURE_RHOMBUS;
  constexpr int COLUMNS = F == FIGURE_SQUARE ? 2 : 3, ROWS = CENTRED ? 3 : 2;
  const Pixel column[3] = {p.left, p.right, p.x}, row[3] = {p.top, p.bottom, p.y};
  Pixel left = column[0], right = column[0], top = row[0], bottom = row[0];
  for (int i = 1; i < COLUMNS; ++i)
    left = std::min(left, column[i]), right = std::max(right, column[i]);
  for (int i = 1; i < ROWS; ++i) top = std::min(top, row[i]), bottom = std::max(bottom, row[i]);
  if (left < 0 || left > SCREEN_WIDTH - STAMP_WIDTH || top < 0 || bottom >= SCREEN_HEIGHT ||
      right - left >= STAMP_SIZE || bottom - top >= STAMP_SIZE)
    return false;
  std::uint32_t key = 1u << 31 | static_cast<std::uint32_t>(F) << 24;
  for (int i = 0; i < COLUMNS; ++i) key |= static_cast<std::uint32_t>(column[i] - left) << 4 * i;
  for (int i = 0; i < ROWS; ++i) key |= static_cast<std::uint32_t>(row[i] - top) << (12 + 4 * i);
  place = {left, top, bottom - top + 1, key};
  return true;
}

// The stamp of a figure at its place: made once for many figures, out of the drawing's way.
template <FigureKind F>
[[gnu::noinline]] void makeStamp(const FigurePixels& p, const StampPlace& place,
                                 PixelStamp& stamp) {
  stamp = {};
  stamp.height = static_cast<int>(place.height);
  StampCanvas canvas{stamp, place.left, place.top};
  drawShape<F>(canvas, p, 0);
}

// A small figure of kind F (STAMPED) drawn through its stamp, made the first time it is asked
// for; false where the figure is not small, or its stamp would not lie on the screen.
template <FigureKind F>
inline bool drawStamped(const FigurePixels& p, int colour, FigureStamps& stamps) {
  StampPlace place;
  if (!stampPlace<F>(p, place)) return false;
  const std::uint32_t slot = (place.key * 0x9E3779B1u) >> 20 & (FigureStamps::SLOTS - 1);
  PixelStamp& stamp = stamps.stamp[slot];
  if (stamps.key[slot] != place.key) {
    makeStamp<F>(p, place, stamp);
    stamps.key[slot] = place.key;
  }
  drawPixelStamp(place.left, place.top, stamp, colour, figureOperations<F>());
  return true;
}

// What tells drawFigurePixels of figures that set no pixel: nothing, or where its `active`,
// Reach::mayReach<F>.
struct NoReach {};

// The figure with its pixels. A figure within one pixel sets it once; one this thread has drawn
// already in this colour, or one `reach` tells sets no pixel, is only counted; a small one is
// drawn through its stamp where STAMPS. Where DOTS, a circle of pixel radius 0 (its centre's
// pixel) is set without looking it up, as a point is: one pixel costs less than the lookup. It
// counts as a figure drawn, so the rules that weigh what the record finds see as many figures.
template <FigureKind F, bool STAMPS = true, bool DOTS = false, class Reach = NoReach>
inline void drawFigurePixels(const FigurePixels& p, int colour, DrawnFigures& drawn,
                             FigureStamps& stamps, Reach* reach = nullptr) {
  constexpr int operations = figureOperations<F>();
  if constexpr (F == FIGURE_POINT) {
    ++drawn.missed;
    plotPixel(p.x, p.y, colour);
    return;
  }
  if constexpr (DOTS && F == FIGURE_CIRCLE) {
    if (p.radius == 0) {
      ++drawn.missed;
      return drawPixelDot(p.x, p.y, colour, operations);
    }
  }
  // Pixels never decrease along an axis: a figure whose extreme points share a pixel is that
  // pixel.
  if (HAS_EXTENT<F> && p.left == p.right && p.top == p.bottom)
    return drawPixelDot(p.left, p.top, colour, operations);
  DrawnFigures::Key key;
  figureKey<F>(p, key);
  if (drawn.seen(key)) return skipDrawingOperations(operations);
  if constexpr (!std::is_same_v<Reach, NoReach>)
    if (reach->active && !reach->template mayReach<F>(p)) return skipDrawingOperations(operations);
  if constexpr (STAMPS && STAMPED<F>)
    if (drawStamped<F>(p, colour, stamps)) return;
  PixelCanvas canvas;
  drawShape<F>(canvas, p, colour);
}
