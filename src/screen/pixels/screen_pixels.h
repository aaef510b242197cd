// SPDX-License-Identifier: GPL-2.0-only
// screen_pixels.h - drawing with pixels decided by the caller, for the fast renderer only.
//
// The second door of the screen: the fast renderer decides the pixels of many figures at once
// and draws them here, pixel for pixel what the logical operations of screen.h draw with
// coordinates that map to those pixels. Nobody else includes this header.
// Depends on screen.h and the standard library only.
#pragma once

#include <cmath>
#include <cstdint>

#include "screen.h"

// A caller that computes many coordinates approximately (a value q near (u - low) * scale, within
// a known slack of it, where u is the float coordinate the logical operation would get: u = x for
// columns, u = -y for rows) can have the pixels decided without mapping each float, and draw with
// them. Each pixel operation is one
// drawing operation, and draws exactly what the logical operation does with coordinates that map
// to these pixels.
struct PixelAxis {
  double low, scale;
};
struct PixelMapping {
  PixelAxis column, row;
};
// The mapping of the current window; false where the screen does not draw pixels itself (then
// every figure is to be drawn with the logical operations).
bool pixelMapping(PixelMapping& mapping);
// The pixel of every float u whose real (u - low) * scale lies within slack of q, when they all
// map to one pixel; false when they may not (or q is too far off the screen to tell). The exact
// mapping, evaluated in long double, lies within 1e-6 of the real value below 2^27 pixels: a q
// further than that from a half decides the pixel.
inline constexpr double MAPPING_ERROR = 1e-6;
inline bool pixelNear(double q, double slack, std::int64_t& pixel) {
  if (!(std::fabs(q) < 0x1p27)) return false;
  const std::int64_t whole = std::lrint(q);
  if (!(std::fabs(q - static_cast<double>(whole)) < 0.5 - MAPPING_ERROR - slack)) return false;
  pixel = whole;
  return true;
}
// The column and the row the drawing operations map x and y to (held within +-2^59).
std::int64_t pixelColumn(float x);
std::int64_t pixelRow(float y);
// Whether every pixel of the rectangle (c1..c2, r1..r2) that lies on the screen has this colour
// in what the calling thread draws into.
bool pixelsAre(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
// The pixel radius drawCircle gives a circle of logical radius r.
std::int64_t circlePixelRadius(float r);
void drawPixelLine(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
void drawPixelBox(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
void drawPixelCircle(std::int64_t c, std::int64_t r, std::int64_t radius, int colour);
void plotPixel(std::int64_t c, std::int64_t r, int colour);
// `operations` drawing operations, of which plotPixel of every pixel in `at` (r * SCREEN_WIDTH +
// c, each on the screen) in this colour; the others set no pixel. The order of the pixels does
// not matter, as they share their colour.
void plotPixels(const std::uint32_t* at, int count, int colour, int operations);
// `operations` drawing operations whose figures lie wholly in pixel (c, r): it is set once.
void drawPixelDot(std::int64_t c, std::int64_t r, int colour, int operations);
// `operations` drawing operations that set no pixel: figures wholly off the screen, or figures
// that repeat, in the same colour, figures drawn just before.
void skipDrawingOperations(int operations);
// The pixels of a small figure, for figures drawn many times over: byte c of mask[r] is 0xFF
// for the pixel c columns right of its left column and r rows below its top row, 0 for others.
// A figure fits one where it spans fewer than STAMP_SIZE columns and rows.
inline constexpr int STAMP_SIZE = 12, STAMP_WIDTH = 16;
struct PixelStamp {
  alignas(16) std::uint8_t mask[STAMP_SIZE][STAMP_WIDTH];
  int height;
};
// Adds to a stamp the pixels that drawPixelLine and drawPixelBox set, with the ends given from
// the stamp's corner (each within 0..STAMP_SIZE - 1).
void stampLine(PixelStamp& stamp, std::int64_t c1, std::int64_t r1, std::int64_t c2,
               std::int64_t r2);
void stampBox(PixelStamp& stamp, std::int64_t c1, std::int64_t r1, std::int64_t c2,
              std::int64_t r2);
// `operations` drawing operations whose pixels together are the stamp's, with its corner at
// (left, top), where its STAMP_WIDTH columns and its rows lie on the screen: they are set at
// once.
void drawPixelStamp(std::int64_t left, std::int64_t top, const PixelStamp& stamp, int colour,
                    int operations);

// A second thread may draw the later part of a picture into an overlay, which is then merged
// over the frame: every overlay pixel that was drawn replaces the frame's, so the frame is the
// same as if one thread had drawn everything in order.
// beginOverlay: the calling thread draws into the (cleared) overlay from now on.
void beginOverlay();
// endOverlay: the calling thread draws into the frame again.
void endOverlay();
// mergeOverlay: once the overlays' threads are done, their drawn pixels replace the frame's,
// overlay 0 first (after shareUnderpaint, as it tells).
void mergeOverlay();
// Underpainting: a walk taken from its end backwards draws into overlay `part` (0 for the main
// thread, 1 for the second), where only pixels not yet drawn take a colour: the first figure to
// reach a pixel is the last one a forward walk draws there, so the merged frame is the same. A
// recorded figure drawn again is skipped, whatever has been drawn since. The overlay takes the
// pixels of rows firstRow..lastRow only (whole rows of 8 x 8 tiles): two threads may share one
// backwards walk by rows, each walking the whole tree into its own overlay, and every pixel is
// then drawn in one of them only; the other rows count as drawn in every test below. False where
// the screen cannot underpaint (then nothing changes). endOverlay ends it.
bool beginUnderpaint(int part, int firstRow = 0, int lastRow = SCREEN_HEIGHT - 1);
// The rows the calling thread's underpainted overlay takes.
void underpaintRows(std::int64_t& first, std::int64_t& last);
// With overlay 0 underpainted for the rows above those of overlay 1, and neither thread drawing:
// moves the boundary to the row of tiles that splits the tiles not yet wholly drawn in two
// halves (what was drawn in the rows moved goes with them); returns overlay 1's first row.
int balanceUnderpaintRows();
// With both overlays underpainted by rows at the same point of one backwards walk, and neither
// thread drawing: both take every row from now on, each holding what both drew. The two threads
// then walk the rest in units, handed out in the order the walk meets them: each tags what it
// decides with the unit it draws (underpaintUnit, from 1 up), and as it begins a unit takes as
// decided what the other has decided in units before it (adoptDecisions). Merged, a pixel has
// the colour of the lowest unit that decided it.
void shareUnderpaint();
void underpaintUnit(int unit);
void adoptDecisions();
// Whether every pixel of the rectangle that lies on the screen is drawn in the calling thread's
// underpainted overlay (false when it does not underpaint); and every pixel of the screen.
bool pixelsDecided(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2);
bool screenDecided();
// Whether the pixel (on the screen) is drawn in the calling thread's underpainted overlay, or
// lies in the other thread's rows.
bool pixelDecided(std::int64_t c, std::int64_t r);
// The pixels not drawn yet in the calling thread's underpainted overlay, within its rows, where
// there are at most UNDECIDED_LISTED of them: their count, with their columns and rows (valid
// until the next drawing); -1 where there are more, or it does not underpaint.
inline constexpr int UNDECIDED_LISTED = 64;
int undecidedPixels(const std::int32_t*& column, const std::int32_t*& row);
// How many pixels are not drawn yet in the calling thread's underpainted overlay, within its
// rows (-1 where it does not underpaint), and the number of their set: while the number stays
// the same, the pixels not drawn are among those not drawn before (the number changes where an
// overlay begins and where rows change hands).
std::int64_t undecidedPixelCount(std::uint32_t& set);
// Where they are, where there are at most `capacity` of them: how many, each listed as
// r * SCREEN_WIDTH + c; -1 where there are more, or it does not underpaint.
int listUndecidedPixels(std::uint32_t* at, int capacity);
// The pixels of one pixel operation, moved anywhere: for a line, a box or a circle, every pixel
// drawPixelLine, drawPixelBox or drawPixelCircle sets where they all lie on the screen, some twice
// (the same pixels, moved, wherever its coordinates are moved: on a screen that holds only some,
// it sets those). Added to a list, which is marked full where they do not fit.
struct PixelList {
  static constexpr int CAPACITY = 8192;
  std::int32_t column[CAPACITY], row[CAPACITY];
  int count = 0;
  bool full = false;
};
void linePixelList(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2,
                   PixelList& list);
void boxPixelList(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2,
                  PixelList& list);
void circlePixelList(std::int64_t c, std::int64_t r, std::int64_t radius, PixelList& list);
// Forgets what was drawn into overlay `part` (after endOverlay): the next merge leaves it out.
void discardOverlay(int part);
