// SPDX-License-Identifier: GPL-2.0-only
// intro_screen.cpp - showIntro: the Dutch explanation of the settings and a blinking prompt.
//
// Rows 1 to 8 are written in whatever text colour was set last. The key that closes the screen
// is consumed here.
#include "explorer.h"
#include "screen.h"

namespace {

// Code page 437: 0xF8 is the degree sign.
constexpr const char* INTRO_TOP[] = {
    "FRACTALEN",
    "",
    "met drie takken ",
    "vanaf een beginfiguur: punt, kruis, vierkant, ruit, driehoeken, tak, cirkel",
    "met contractiefactor vanaf een niveau naar het volgende",
    "met een schaalfactor voor de figuren",
    "",
    "",
};

constexpr const char* FIGURE_ROW_FORMAT = "FIG   (figuur, 0 tot ##) :                 ENTER";
constexpr const char* FIGURE_ROW_FIXED = "FIG   (figuur, 0 tot 7) :                  ENTER";

constexpr const char* INTRO_KEYS[] = {
    "NIV   (niveau, 1 tot 15) :                 UP en DN pijltoetsen",
    "CONTR (contractiefactor, 0.25 tot 1.00) :  LT en RT pijltoetsen",
    "SCALE (figuurschaal, 0.5 tot 2.0) :        + en  - ",
    "HOEK1 (hoek tak 1, 0\xF8 tot -360\xF8) :         1 en 3 ",
    "HOEK3 (hoek tak 3, 0\xF8 tot +360\xF8) :         2 en 5 ",
    "INFO  (tonen of niet) :                    i",
    "MENU  (dit intro-menu) :                   ESCAPE ",
    "END :                                      SPATIE",
    "",
    "",
};

constexpr const char* INTRO_TIP[] = {
    "Tip:",
    "Sierpinsky = HOEK3 120\xF8"
    " en HOEK1 -120\xF8"
    " (de 'echte' met FIG 3, SCALE 1.5)",
};

}  // namespace

void showIntro() {
  clearScreen();
  for (const char* line : INTRO_TOP) printLine(line);
  setTextColour(10);
  printLine("CONTROLS:                                  TOETSEN:");
  printLine("");
  if (state.fixedFigureRow)
    printLine(FIGURE_ROW_FIXED);
  else
    printFormatted(FIGURE_ROW_FORMAT, {static_cast<float>(FIGURE_COUNT + (-1))}, true);
  for (const char* line : INTRO_KEYS) printLine(line);
  setTextColour(11);
  for (const char* line : INTRO_TIP) printLine(line);

  // The first prompt is red (4), then it alternates with light green (10) about twice a second.
  state.promptColour = 0;
  for (;;) {
    if (!readKey().empty()) return;
    state.promptTime = secondsSinceMidnight();
    state.promptColour = state.promptColour == 4 ? 10 : 4;
    locateCursor(25, KEEP);
    setTextColour(index(state.promptColour));
    printLine("Druk een toets...");
    // Half a second; a clock that went back (midnight passed) ends the wait too.
    for (;;) {
      const long double waited =
          static_cast<long double>(secondsSinceMidnight()) - state.promptTime;
      if (waited >= 0.5f || waited < 0) break;
    }
  }
}
