// SPDX-License-Identifier: GPL-2.0-only
// key_settings.cpp - settings reached by key presses (key_settings.h).
#include "key_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "explorer.h"
#include "headless.h"

namespace {

// Presses of `down` or `up` that move an angle from `from` to `to` degrees in steps of 10.
void angleKeys(std::vector<std::string>& keys, int from, int to, const char* down, const char* up) {
  for (int d = from; d > to; d -= 10) keys.emplace_back(down);
  for (int d = from; d < to; d += 10) keys.emplace_back(up);
}

std::string contrText(int steps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", static_cast<double>(contrAfter(steps)));
  return text;
}

}  // namespace

float contrAfter(int steps) {
  float contr = 0.5f;
  for (int i = 0; i < steps; ++i)
    contr = static_cast<float>(static_cast<long double>(contr) + 0.05f);
  for (int i = 0; i > steps; --i)
    contr = static_cast<float>(static_cast<long double>(contr) - 0.05f);
  return contr;
}

std::string describe(const KeySetting& s) {
  const auto via = [](int v) {
    return v == 0 ? std::string() : " (via " + std::to_string(v) + ")";
  };
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.2g", 1 + 0.1 * s.scaleSteps);
  return "NIV " + std::to_string(s.NIV) + " FIG " + std::to_string(s.FIG) + " HOEK1 " +
         std::to_string(s.hoek1) + via(s.via1) + " HOEK3 " + std::to_string(s.hoek3) + via(s.via3) +
         " CONTR " + contrText(s.contrSteps) + " SCALE " + scale;
}

void PrintTo(const KeySetting& s, std::ostream* out) {
  *out << describe(s);
}

std::string identifier(const KeySetting& s) {
  std::string name = describe(s);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

std::vector<std::string> settingKeys(const KeySetting& s) {
  std::vector<std::string> keys;
  const std::string right("\0M", 2), left("\0K", 2);
  for (int i = 0; i < std::abs(s.contrSteps); ++i) keys.push_back(s.contrSteps > 0 ? right : left);
  int hoek1 = -90, hoek3 = 90;
  if (s.via1 != 0) angleKeys(keys, hoek1, s.via1, "3", "1"), hoek1 = s.via1;
  angleKeys(keys, hoek1, s.hoek1, "3", "1");
  if (s.via3 != 0) angleKeys(keys, hoek3, s.via3, "5", "2"), hoek3 = s.via3;
  angleKeys(keys, hoek3, s.hoek3, "5", "2");
  for (int i = 0; i < std::abs(s.scaleSteps); ++i) keys.emplace_back(s.scaleSteps > 0 ? "+" : "-");
  return keys;
}

void applyKeySetting(const KeySetting& s) {
  state = Explorer{};
  headlessReset();
  headlessScript({"x"});
  startUp();
  for (const std::string& key : settingKeys(s)) headlessScriptKey(key);
  while (headlessScriptLeft() > 0) readKeyCommand();
  state.settings.NIV = static_cast<float>(s.NIV);
  state.settings.FIG = static_cast<float>(s.FIG);
}

KeySetting randomKeySetting(std::mt19937& random, int NIV, bool heavy) {
  std::uniform_int_distribution<int> fig(0, FIGURE_COUNT - 1), angle(0, 48), contr(-5, 10),
      scale(-5, 10), quarter(0, 3), heavyContr(7, 10), heavyScale(5, 10);
  KeySetting s{NIV, fig(random), 0, 0, 0};
  // Angles 0..36 are the 37 floats reached directly; 37..48 the second floats of 0 to 110
  // degrees, reached back from 130.
  const int a1 = angle(random), a3 = angle(random);
  s.hoek1 = a1 <= 36 ? -10 * a1 : -10 * (a1 - 37);
  s.via1 = a1 <= 36 ? 0 : -130;
  s.hoek3 = a3 <= 36 ? 10 * a3 : 10 * (a3 - 37);
  s.via3 = a3 <= 36 ? 0 : 130;
  const bool weighted = heavy && quarter(random) != 0;
  s.contrSteps = weighted ? heavyContr(random) : contr(random);
  s.scaleSteps = weighted ? heavyScale(random) : scale(random);
  return s;
}

std::vector<KeySetting> slowestSettings() {
  return {
      {15, 2, -150, 250, 10, 8},  // the slowest of a wide search: squares over a full screen
      {15, 3, -170, 110, 10, -1},
      {15, 1, -180, 240, 8, 5},
      {15, 7, -240, 240, 8, 9},
      {15, 2, -80, 70, 7, 0},  // the long drawing of the end-to-end tests
      // The slowest of the seeded sample (bench/settings_sample.cpp): large triangles walked
      // backwards over a screen never quite covered, a lace of small rhombi drawn forward, and
      // points at the largest CONTR.
      {15, 3, -320, 80, 10, 0},
      {15, 7, -40, 320, 7, -2},
      {15, 6, -280, 60, 10, 8, 0, 130},
      // Squares and large triangles walked backwards whose blocks repeat ones drawn before.
      {15, 2, -220, 220, 10, -3},
      {15, 3, -360, 100, 6, 10, 0, 130},
      // Lines on a lattice walked backwards, whose blocks repeat ones drawn before from the first
      // blocks on: the slowest of a sample of seed 7 (215 ms) while blocks were looked up only
      // after thousands of figures found drawn before.
      {15, 5, -200, 200, 10, 9},
      // The slowest of 600 of seed 7: large rhombi on a lattice walked backwards over a screen
      // whose holes stay open to the end (tens of thousands of blocks that differ), and large
      // crosses walked backwards.
      {15, 7, -120, 150, 10, 10},
      {15, 4, -20, 100, 10, 8, -130},
      // Lines drawn forward and circles walked backwards with both angles near 0 (each a float a
      // hair from it: the three branches nearly one), and lines at the start-up angles and the
      // largest CONTR.
      {15, 5, 0, 0, 0, 0},
      {15, 0, 0, 0, 0, 0},
      {15, 5, -90, 90, 10, 0},
      // The slowest lines, points and circles with both angles near 0, at CONTR 0.35.
      {15, 5, 0, 0, -3, 0},
      {15, 6, 0, 0, -3, 0},
      {15, 0, 0, 0, -3, 0},
  };
}
