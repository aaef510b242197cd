// SPDX-License-Identifier: GPL-2.0-only
// explorer.h - the fractal explorer: its one global record, its constants and its operations.
//
// Every number the explorer keeps is a float, counters, levels and branch indices included;
// expressions are evaluated in long double and rounded to float when stored. A float that
// indexes a table holds a whole number and is converted by rounding to nearest (index()).
// The operations take no arguments and return nothing: they work on `state`.
// Depends on screen.h, the fast renderer's door and the standard library only.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

inline constexpr int MAX_LEVEL = 15;
inline constexpr int BRANCH_COUNT = 3;
inline constexpr int FIGURE_COUNT = 8;
inline constexpr float ROOT_SIZE = 100;

// The eight base figures, numbered as FIG.
enum FigureKind {
  FIGURE_CIRCLE = 0,
  FIGURE_TRIANGLE_UP = 1,
  FIGURE_SQUARE = 2,
  FIGURE_TRIANGLE_DOWN = 3,
  FIGURE_CROSS = 4,
  FIGURE_BRANCH = 5,
  FIGURE_POINT = 6,
  FIGURE_RHOMBUS = 7,
};

struct Settings {
  float FIG;    // base figure 0..7
  float NIV;    // deepest level drawn, 1..15
  float CONTR;  // contraction from one level to the next, 0.25..1.00
  float SCALE;  // figure scale, 0.5..2.0
  float INFO;   // info line shown (1) or not (0)
};

// Per branch index 0..BRANCH_COUNT: the turn in radians (HOEK1 at 1, HOEK3 at 3) and the colour.
struct BranchTable {
  float turn[BRANCH_COUNT + 1];
  float colour[BRANCH_COUNT + 1];
};

// Per level 0..MAX_LEVEL: figure size before SCALE, and distance from the parent.
struct LevelTable {
  float size[MAX_LEVEL + 1];
  float step[MAX_LEVEL + 1];
};

// Per level and branch: the node last placed there. Row l holds the current path of the walk.
struct NodeTable {
  float x[MAX_LEVEL + 1][BRANCH_COUNT + 1];
  float y[MAX_LEVEL + 1][BRANCH_COUNT + 1];
  float heading[MAX_LEVEL + 1][BRANCH_COUNT + 1];
};

// The node handed to drawFigure.
struct CurrentNode {
  float x, y;
  float parentX, parentY;
  float size;
  float colourIndex;
};

// A triangle's triangleHalfWidth a = s * cos(PI / 6) and triangleBaseOffset b = s * sin(PI / 6)
// for one size s.
struct TriangleSize {
  float halfWidth, baseOffset;
};

struct Explorer {
  float PI;
  Settings settings;
  BranchTable branchTable;
  LevelTable levelTable;
  alignas(64) NodeTable nodeTable;  // the walk's path: written for every node
  float branchCursor[MAX_LEVEL + 1];
  float currentLevel;
  CurrentNode currentNode;
  float promptColour;   // the intro prompt's colour, 4 or 10
  float promptTime;     // clock reading when the prompt was last written
  bool fixedFigureRow;  // fractals2: row 11 of the intro is fixed text
  // cos(PI / 6) and sin(PI / 6) in long double for the triangles, computed once per PI.
  long double triangleCos, triangleSin;
  float triangleForPi;
};

// The one global record, all zero before start-up.
extern Explorer state;

// A table index held as a float, rounded to the nearest integer (ties to even).
inline int index(float value) {
  return static_cast<int>(std::lrint(value));
}

// The bits of a stored float; two floats are the same value only when their bits are equal
// (a cache keyed by a float must tell 0 from -0).
inline std::uint32_t floatBits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}
inline bool sameBits(float a, float b) {
  return floatBits(a) == floatBits(b);
}

// Start-up: graphics mode, window, tables and defaults, the intro screen once (startup.cpp).
void startUp();
// One picture: clear, the info line when it is on, the whole tree.
void drawPicture();
// The main cycle: a picture, then one key, without end.
[[noreturn]] void mainCycle();

// The walk (tree_walk.cpp). walkTree hands the picture to the fast renderer where it applies
// and walks it node by node otherwise.
void rebuildLevelTable();
void walkTree();
// CurrentNode as the root: at the origin, its own parent, size LevelTable.size[0] * SCALE.
void placeRoot();

// The base figures (figures.cpp).
void drawFigure();

// Keys (key_commands.cpp), intro screen (intro_screen.cpp), info line (info_line.cpp).
void readKeyCommand();
void showIntro();
void showInfoLine();
