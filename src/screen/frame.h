// SPDX-License-Identifier: GPL-2.0-only
// frame.h - the in-memory screen behind screen.h: pixels, text grid, cursor, logical window.
//
// Pure code over buffers, no I/O. The window mapping is exact: a coordinate maps to
// round((x - xmin) * 639 / (xmax - xmin)), evaluated in long double and rounded to nearest, ties
// to even; the fast path reaches the same integer through per-column thresholds.
#pragma once

#include <cstdint>

#include "screen.h"

// Mapped pixel coordinates are held within +-PIXEL_LIMIT, some 7 * 10^17 logical units from the
// window, so that the line clipping's products fit in 128 bits; a line is exact up to there.
// The explorer's figures stay within a few thousand units of the window.
inline constexpr std::int64_t PIXEL_LIMIT = std::int64_t{1} << 59;
// Pixel radii are held within +-RADIUS_LIMIT: a circle's ring is walked point by point.
inline constexpr std::int64_t RADIUS_LIMIT = std::int64_t{1} << 28;

// Pixel radii up to this are found through a threshold table; larger ones are computed.
inline constexpr int RADIUS_TABLE = 1024;

struct TextCell {
  unsigned char character;  // code page 437 byte; 0 for an empty cell
  unsigned char colour;
};

struct ScreenState {
  std::uint8_t pixel[SCREEN_HEIGHT][SCREEN_WIDTH];
  TextCell text[TEXT_ROWS][TEXT_COLUMNS];
  int cursorRow;     // 1-based; may stand one past the last row after a line ends there
  int cursorColumn;  // 1-based; may stand past column 80, where text is cut
  int textColour;
  float windowX1, windowY1, windowX2, windowY2;  // xmin, ymin, xmax, ymax
  // columnThreshold[c]: the smallest float whose column is c or more (c = 0..640);
  // rowThreshold[r]: the smallest float whose row is r or less, as r runs 0..480 from the top.
  float columnThreshold[SCREEN_WIDTH + 1];
  float rowThreshold[SCREEN_HEIGHT + 1];
  float columnScale, rowScale;  // approximate pixels per logical unit
  // For a point on the screen, lrint((u - low) * scale) evaluated in double gives its pixel
  // when `direct` holds; setWindow proves that against the thresholds (see frame.cpp).
  struct DirectAxis {
    double low, scale;
    bool direct;
  } columnAxis, rowAxis;
  // radiusThreshold[k]: the smallest float radius whose pixel radius is k or more.
  float radiusThreshold[RADIUS_TABLE + 1];
  // Drawing operations left until the backend is given a chance to present. Written by every
  // drawing operation of the main thread: kept on a cache line of its own, away from the
  // tables a second drawing thread reads.
  alignas(64) int opsUntilTick;
  // Bumped by clearScreen, text and ticks; with opsUntilTick it tells a backend whether the
  // frame may have changed since it last presented it.
  unsigned frameVersion;
  alignas(64) char endOfWrittenLine;
};

extern ScreenState screenState;

// The exact mapping, evaluated the plain way (long double); clamped to +-PIXEL_LIMIT (radii to
// RADIUS_LIMIT).
std::int64_t exactColumn(float x);
std::int64_t exactRow(float y);
int exactPixelRadius(float r);

// The same mapping through the thresholds (identical results).
std::int64_t mapColumn(float x);
std::int64_t mapRow(float y);

// Raster operations on pixel coordinates, clipped to the frame.
void rasterLine(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
void rasterCircle(std::int64_t c, std::int64_t r, std::int64_t radius, int colour);
void rasterBox(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);

// Forgets which recorded figures own which pixels (see frame.cpp); called before pixels are
// written by anything but the rasterisers.
void forgetRepeats();

// Writes one glyph into the cell at the cursor; cut outside the grid.
void drawGlyph(int row, int column, unsigned char character, int colour);

// The 8 x 16 code page 437 font: 256 glyphs of 16 rows, high bit leftmost.
extern const std::uint8_t FONT_8X16[256][CELL_HEIGHT];

// Called every so many drawing operations (see opsUntilTick) and by the waits; lets the backend
// present the frame and collect events.
void drawingTick();
inline constexpr int OPS_PER_TICK = 1 << 14;
