// SPDX-License-Identifier: GPL-2.0-only
// key_commands.cpp - readKeyCommand: one key, applied to the settings within their bounds.
//
// Steps and bounds are float constants; PI / 18, PI * 1.95 and the like are evaluated afresh in
// long double at every test and step, and each new setting is rounded to float when stored.
#include <cmath>
#include <string_view>

#include "explorer.h"
#include "screen.h"

using namespace std::string_view_literals;

void readKeyCommand() {
  std::string_view key;
  do key = readKey();
  while (key.empty());

  Settings& s = state.settings;
  float& HOEK1 = state.branchTable.turn[1];
  float& HOEK3 = state.branchTable.turn[3];
  const long double pi = state.PI;

  if (key == " "sv) {
    endProgram();
  } else if (key == "\0H"sv) {
    if (s.NIV < MAX_LEVEL) s.NIV = s.NIV + 1;
  } else if (key == "\0P"sv) {
    if (s.NIV > 1) s.NIV = s.NIV - 1;
  } else if (key == "\0M"sv) {
    if (s.CONTR < 1) {
      s.CONTR = static_cast<float>(static_cast<long double>(s.CONTR) + 0.05f);
      rebuildLevelTable();
    }
  } else if (key == "\0K"sv) {
    if (s.CONTR > 0.25f) {
      s.CONTR = static_cast<float>(static_cast<long double>(s.CONTR) - 0.05f);
      rebuildLevelTable();
    }
  } else if (key == "3"sv) {
    if (HOEK1 > (-pi) * 1.95f) HOEK1 = static_cast<float>(HOEK1 - pi / 18);
  } else if (key == "1"sv) {
    if (HOEK1 < (-pi) / 18) HOEK1 = static_cast<float>(pi / 18 + HOEK1);
  } else if (key == "5"sv) {
    if (HOEK3 > pi / 18) HOEK3 = static_cast<float>(HOEK3 - pi / 18);
  } else if (key == "2"sv) {
    if (HOEK3 < pi * 1.95f) HOEK3 = static_cast<float>(pi / 18 + HOEK3);
  } else if (key == "\r"sv) {
    const long next = std::lrint(s.FIG + 1), count = std::lrint(static_cast<float>(FIGURE_COUNT));
    s.FIG = static_cast<float>(next % count);
    s.SCALE = 1;
  } else if (key == "+"sv) {
    if (s.SCALE < 2) s.SCALE = static_cast<float>(static_cast<long double>(s.SCALE) + 0.1f);
  } else if (key == "-"sv) {
    if (s.SCALE > 0.5f) s.SCALE = static_cast<float>(static_cast<long double>(s.SCALE) - 0.1f);
  } else if (key == "\x1b"sv) {
    showIntro();
  } else if (key == "i"sv) {
    s.INFO = std::fabs(s.INFO - 1);
  }
}
