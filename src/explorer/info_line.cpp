// SPDX-License-Identifier: GPL-2.0-only
// info_line.cpp - showInfoLine: the current settings on rows 27 and 28.
#include "explorer.h"
#include "screen.h"

namespace {

// Radians to degrees as the info line shows them: multiplied first, divided second, then
// rounded to float.
float degrees(float turn) {
  return static_cast<float>(static_cast<long double>(turn) * 180 / state.PI);
}

}  // namespace

void showInfoLine() {
  const BranchTable& t = state.branchTable;
  const Settings& s = state.settings;
  locateCursor(27, 1);
  setTextColour(index(t.colour[3]));
  printFormatted("*HOEK3 ####\xF8", {degrees(t.turn[3])}, false);
  locateCursor(KEEP, 64);
  setTextColour(index(t.colour[1]));
  printFormatted("*HOEK1 ####\xF8", {degrees(t.turn[1])}, true);
  setTextColour(11);
  printFormatted("*NIV: ##   *FIG: #   *CONTR: #.##   *SCALE: #.##   *menu=ESC   *end=SPACE",
                 {s.NIV, s.FIG, s.CONTR, s.SCALE}, true);
}
