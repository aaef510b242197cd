// SPDX-License-Identifier: GPL-2.0-only
// scaled_frame.h - the picture drawn K times as large, for fractals-picture.
//
// With a scale K above 1 set before setGraphicsMode, the screen services draw into a frame of
// K * 640 x K * 480 pixels instead: the same logical window, mapped with K * 640 - 1 and
// K * 480 - 1 in place of 639 and 479, lines and circles rasterised at that size by the plain
// rasterisers (the definitions the frame's fast ones replace), text cells of K * 8 x K * 16 with
// each glyph pixel a K x K block. The 640 x 480 frame still holds the text grid and the
// cursor; pixelMapping says no, so the walk draws every figure through the logical operations.
// At scale 1 none of this runs.
#pragma once

#include <cstdint>

inline constexpr int MAX_PICTURE_SCALE = 8;

// 1 (the default) to MAX_PICTURE_SCALE; takes effect at the next setGraphicsMode.
void setPictureScale(int scale);
int pictureScale();

struct ScaledPicture {
  const std::uint8_t* pixels;  // width x height palette indices, row by row
  int width, height;
};
// The scaled frame as it stands (empty before setGraphicsMode with a scale above 1).
ScaledPicture scaledPicture();

// Whether the figures are drawn into the scaled frame (the default with a scale above 1), or,
// while off, into the 640 x 480 frame only, where the fast renderer applies. Clears and text
// always go to both. fractals-picture draws every picture but the last at 640 x 480: only the
// last one stays on the screen.
void setScaledFigures(bool on);

// For the screen services. scaledFrameOn holds from a setGraphicsMode with a scale above 1, and
// the services then clear and write text through the functions below; while scaledFiguresOn
// holds too they draw the figures through them instead of into the frame.
extern bool scaledFrameOn;
extern bool scaledFiguresOn;
void scaledOpen();
void scaledClear();
void scaledGlyph(int row, int column, const std::uint8_t* glyph, int colour);
void scaledLine(float x1, float y1, float x2, float y2, int colour);
void scaledBox(float x1, float y1, float x2, float y2, int colour);
void scaledCircle(float x, float y, float r, int colour);
void scaledPoint(float x, float y, int colour);
