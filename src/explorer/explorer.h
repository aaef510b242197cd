// explorer.h - the fractal explorer: its one global record, its constants and its operations.
//
// Every number the explorer keeps is a float, counters, levels and branch indices included;
// expressions are evaluated in long double and rounded to float when stored. A float that
// indexes a table holds a whole number and is converted by rounding to nearest (index()).
// The operations take no arguments and return nothing: they work on `state`.
// Depends on screen.h and the standard library only.
#pragma once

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

// Heading cache of the walk: every distinct heading gets a small id and, for every level, the
// products cos * step and sin * step of the long double cosine and sine of PI * 0.5 + heading,
// computed once, exactly as the walk would per node. A transition per (id, branch) gives a
// child's id without hashing.
inline constexpr int HEADING_CAPACITY = 4096;
inline constexpr int HEADING_HASH_SIZE = 8192;  // a power of two, twice the capacity

// The long double product cos * step (or sin * step) of one heading at one level, split into a
// double and the exact double remainder, with the smallest binary exponent of a sum for which
// adding a parent coordinate in double is safe (see tree_walk.cpp).
struct NodeOffset {
  double xHigh, xLow;
  double yHigh, yLow;
  std::int32_t xMinExponent, yMinExponent;
};

// Read by both drawing threads during a picture: on cache lines of its own.
struct alignas(64) HeadingCache {
  float heading[HEADING_CAPACITY];
  NodeOffset offset[HEADING_CAPACITY][MAX_LEVEL + 1];
  int next[HEADING_CAPACITY][BRANCH_COUNT + 1];  // -1 until first taken
  int hash[HEADING_HASH_SIZE];                   // id + 1, 0 for a free slot
  int count;
  // Breadth-first sets of ids per level while the transitions are resolved before a walk.
  int frontier[2][HEADING_CAPACITY];
  std::uint32_t seen[HEADING_CAPACITY];
  std::uint32_t prefillSerial;
  // What the cache was built with; a change of any of them empties it.
  float builtForTurn[BRANCH_COUNT + 1];
  float builtForStep[MAX_LEVEL + 1];
  float builtForPi;
};

// A triangle's triangleHalfWidth a = s * cos(PI / 6) and triangleBaseOffset b = s * sin(PI / 6)
// for one size s.
struct TriangleSize {
  float halfWidth, baseOffset;
};

// The path of the worker that walks the later part of a split picture; on cache lines of its
// own, as the two threads write their paths at the same time.
struct alignas(64) WorkerWalk {
  NodeTable nodeTable;
  CurrentNode currentNode;
  float branchCursor[MAX_LEVEL + 1];
  float currentLevel;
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
  HeadingCache headingCache;
  // cos(PI / 6) and sin(PI / 6) in long double for the triangles, computed once per PI.
  long double triangleCos, triangleSin;
  float triangleForPi;
  // Deep pictures are drawn by two threads when the worker runs (startWalkWorker).
  bool walkWorkerStarted;
  WorkerWalk laterPart;
};

// The one global record, all zero before start-up.
extern Explorer state;

// A table index held as a float, rounded to the nearest integer (ties to even).
inline int index(float value) {
  return static_cast<int>(std::lrint(value));
}

// Start-up: graphics mode, window, tables and defaults, the intro screen once (startup.cpp).
void startUp();
// One picture: clear, the info line when it is on, the whole tree.
void drawPicture();
// The main cycle: a picture, then one key, without end.
[[noreturn]] void mainCycle();

// The walk (tree_walk.cpp).
void rebuildLevelTable();
void walkTree();
// Starts the second thread of the walk once, where the machine has a second core.
void startWalkWorker();

// The base figures (figures.cpp).
void drawFigure();

// Keys (key_commands.cpp), intro screen (intro_screen.cpp), info line (info_line.cpp).
void readKeyCommand();
void showIntro();
void showInfoLine();
