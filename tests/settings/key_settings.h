// SPDX-License-Identifier: GPL-2.0-only
// key_settings.h - settings reached the way a user reaches them: by key presses after start-up.
//
// An angle reached by its keys holds one of 49 floats, not 37: going past 120 degrees and back
// gives a second float for each of 0 to 110 degrees (`via` names the turning point). CONTR and
// SCALE each reach 16 values. Shared by the identity tests and the benchmarks.
#pragma once

#include <ostream>
#include <random>
#include <string>
#include <vector>

struct KeySetting {
  int NIV;
  int FIG;
  int hoek1, hoek3;        // degrees, reached by key presses from -90 and 90
  int contrSteps;          // presses of cursor right (+) or left (-) from 0.5
  int scaleSteps = 0;      // presses of + or - from 1
  int via1 = 0, via3 = 0;  // an angle each passes on its way from the start-up value (0: none)
};

// "NIV 15 FIG 2 HOEK1 -150 HOEK3 250 CONTR 1.0000001 SCALE 1.8" (a second float marked
// "(via -130)").
std::string describe(const KeySetting& s);
// For GoogleTest's messages and test lists.
void PrintTo(const KeySetting& s, std::ostream* out);
// The same as a name for a test or a benchmark: letters, digits and underscores.
std::string identifier(const KeySetting& s);

// The keys that reach the setting's angles, CONTR and SCALE from the start-up values.
std::vector<std::string> settingKeys(const KeySetting& s);

// A fresh start-up on the headless screen (the intro closed by one key), the setting's keys
// applied through readKeyCommand, then NIV and FIG set.
void applyKeySetting(const KeySetting& s);

// CONTR after a number of presses from 0.5, as the key command accumulates it.
float contrAfter(int steps);

// A setting drawn at random: every figure, each of the 49 floats of either angle, every CONTR
// and SCALE value alike. With `heavy`, three settings in four have CONTR 0.85 or more and SCALE
// 1.5 or more.
KeySetting randomKeySetting(std::mt19937& random, int NIV, bool heavy = false);

// The slowest settings known: long pictures at NIV 15 that the fast renderer must draw fast.
std::vector<KeySetting> slowestSettings();
