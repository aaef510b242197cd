// SPDX-License-Identifier: GPL-2.0-only
// startup.cpp - the global record, start-up and the main cycle.
#include <cmath>

#include "explorer.h"
#include "fast_renderer.h"
#include "screen.h"

Explorer state;

void startUp() {
  Explorer& g = state;
  setGraphicsMode();
  startFastRenderer();
  g.PI = static_cast<float>(std::atan(1.0L) * 4);
  // The tables are fixed arrays sized for the largest NIV, all zero until set below.
  g.settings.NIV = MAX_LEVEL;
  const float colours[BRANCH_COUNT + 1] = {11, 10, 15, 12};
  for (int b = 0; b <= BRANCH_COUNT; ++b) g.branchTable.colour[b] = colours[b];
  g.branchTable.turn[1] = static_cast<float>(-static_cast<long double>(g.PI) * 0.5L);
  g.branchTable.turn[2] = 0;
  g.branchTable.turn[3] = static_cast<float>(static_cast<long double>(g.PI) * 0.5L);
  for (int b = 0; b <= BRANCH_COUNT; ++b) {
    g.nodeTable.x[0][b] = 0;
    g.nodeTable.y[0][b] = 0;
    g.nodeTable.heading[0][b] = 0;
  }
  g.levelTable.size[0] = ROOT_SIZE;
  // Three root sizes each way, widened across by the 640 : 480 proportion of the screen.
  const long double s = g.levelTable.size[0];
  setWindow(static_cast<float>((-s) * 3 * 640 / 480), static_cast<float>((-s) * 3),
            static_cast<float>(s * 3 * 640 / 480), static_cast<float>(s * 3));
  g.settings.CONTR = 0.5f;
  g.settings.FIG = 6;
  g.settings.SCALE = 1;
  g.settings.INFO = 0;
  rebuildLevelTable();
  g.settings.NIV = 6;
  g.currentLevel = 0;
  showIntro();
}

void drawPicture() {
  clearScreen();
  if (state.settings.INFO == 1) showInfoLine();
  walkTree();
}

void mainCycle() {
  for (;;) {
    drawPicture();
    readKeyCommand();
  }
}
