// SPDX-License-Identifier: GPL-2.0-only
// plain_picture.h - the picture computed the plain way, as the reference for the fast one.
//
// One long double cosine and sine per node, the window mapping evaluated in long double for
// every coordinate of every figure, and every figure rasterised from scratch with a per-pixel
// bounds test. Slow on purpose; it shares no code with the program.
#pragma once

#include <cstdint>
#include <vector>

struct PlainSettings {
  float FIG = 6;
  float NIV = 6;
  float CONTR = 0.5f;
  float SCALE = 1;
  float HOEK1 = 0;  // radians as stored; 0 and 0 here mean "the start-up values" unless set
  float HOEK3 = 0;
  bool defaultAngles = true;
};

using PlainFrame = std::uint8_t[480][640];

// The settings with HOEK1 and HOEK3 given in steps of 10 degrees from their start-up values,
// reached by key presses in single precision as the program does.
PlainSettings plainSettingsWithAngles(float FIG, float NIV, float CONTR, int hoek1Degrees,
                                      int hoek3Degrees);

// Clears the frame and draws the whole tree of these settings into it.
void plainPicture(const PlainSettings& settings, PlainFrame& frame);
// The same tree drawn scale times as large: 640 x scale by 480 x scale pixels, row by row, the
// mapping's 639 and 479 becoming 640 x scale - 1 and 480 x scale - 1.
void plainPictureScaled(const PlainSettings& settings, int scale,
                        std::vector<std::uint8_t>& pixels);

// The nodes the plain walk visits, in order (for checks of the walk itself).
struct PlainNode {
  float x, y, parentX, parentY, size;
  int colourIndex;
};
using PlainNodeVisitor = void (*)(const PlainNode& node, void* context);
void plainWalk(const PlainSettings& settings, PlainNodeVisitor visit, void* context);
