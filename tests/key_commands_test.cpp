// SPDX-License-Identifier: GPL-2.0-only
// key_commands_test.cpp - readKeyCommand on the headless screen: how far each key takes its
// setting, the keys that are no command, the intro and the end of the program, and one redraw
// per key in the main cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "screen.h"

namespace {

// The length 2 is given because the first byte is zero: built from the bare literal, the string
// would stop there and be empty.
const std::string UP("\0H", 2), DOWN("\0P", 2), RIGHT("\0M", 2), LEFT("\0K", 2);
const std::string ENTER = "\r", ESCAPE = "\x1b";

// Comparing the bytes of a float tells apart values that print alike and needs no tolerance. It is
// stricter than ==, since 0.0f and -0.0f differ here.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Makes key names readable in failure messages: cursor up, a zero byte and H, comes out as \x0H.
// Reading each byte as unsigned char keeps values above 127 from turning negative.
std::string printable(const std::string& key) {
  std::string out;
  for (unsigned char ch : key)
    out += ch >= 32 && ch < 127 ? std::string(1, static_cast<char>(ch))
                                : "\\x" + std::to_string(static_cast<int>(ch));
  return out;
}

// The explorer after start-up, its intro closed by one key.
void startExplorer() {
  // The explorer is one global object, so assigning a fresh one undoes whatever earlier presses
  // did, and a test may call this again halfway through. The key has to be queued before startUp,
  // which reads it to leave the intro.
  state = Explorer{};
  headlessReset();
  headlessScript({"x"});
  startUp();
}

// One key, read and applied by one call of readKeyCommand, which must take exactly that key.
void press(const std::string& key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    headlessScriptKey(key);
    readKeyCommand();
    // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
    // with the failure recorded.
    ASSERT_EQ(headlessScriptLeft(), 0u) << "key " << printable(key);
  }
}

// Everything a key command may change, compared bit for bit.
bool sameSettingsAndTables(const Explorer& a, const Explorer& b) {
  return std::memcmp(&a.settings, &b.settings, sizeof a.settings) == 0 &&
         std::memcmp(&a.branchTable, &b.branchTable, sizeof a.branchTable) == 0 &&
         std::memcmp(&a.levelTable, &b.levelTable, sizeof a.levelTable) == 0 &&
         std::memcmp(&a.nodeTable, &b.nodeTable, sizeof a.nodeTable) == 0 &&
         std::memcmp(a.branchCursor, b.branchCursor, sizeof a.branchCursor) == 0 &&
         bits(a.currentLevel) == bits(b.currentLevel) && bits(a.PI) == bits(b.PI);
}

// This accessor and those below return references into the global state. They can therefore stand
// in the case tables as plain function pointers, follow the state through a restart, and be
// assigned to, as in NIV() = 10.
float& CONTR() {
  return state.settings.CONTR;
}
float& SCALE() {
  return state.settings.SCALE;
}
float& NIV() {
  return state.settings.NIV;
}
// The two angles are not kept in settings but in the branch table, in radians. This one stays
// negative and the one in turn[3] positive, and tests tell them apart by that sign.
float& HOEK1() {
  return state.branchTable.turn[1];
}
float& HOEK3() {
  return state.branchTable.turn[3];
}

// ---------------------------------------------------------------------------------------------
// The reach of every setting

struct ReachCase {
  const char* setting;
  float& (*field)();
  std::string key;
  // Number of presses from the default to the end of the range. The last entry of values must
  // belong to this press, because the check beyond the end compares with values.back().
  int presses;
  // Values after given presses (1-based); the last entry is the end of the range, where one
  // more press changes nothing.
  std::vector<std::pair<int, float>> values;
};

// The odd last digits are the rounding of repeated float steps, so they are part of what is
// tested. CONTR goes from 0.5 in steps of 0.05, SCALE from 1 in steps of 0.1, NIV from 6 in steps
// of 1. The angles start at 90 degrees either side of zero, so 27 steps of 10 make 90 + 270 = 360.
const ReachCase REACH[] = {
    {"CONTR",
     CONTR,
     RIGHT,
     10,
     {{1, 0.55000001f}, {2, 0.60000002f}, {9, 0.95000011f}, {10, 1.0000001f}}},
    {"CONTR",
     CONTR,
     LEFT,
     5,
     {{1, 0.44999999f}, {2, 0.39999998f}, {3, 0.34999996f}, {4, 0.29999995f}, {5, 0.24999996f}}},
    {"SCALE", SCALE, "+", 10, {{10, 2.0000002f}}},
    {"SCALE", SCALE, "-", 5, {{5, 0.49999991f}}},
    {"HOEK1", HOEK1, "3", 27, {{27, -6.2831845f}}},
    {"HOEK3", HOEK3, "2", 27, {{27, 6.2831845f}}},
    {"NIV", NIV, UP, 9, {{9, 15}}},
    {"NIV", NIV, DOWN, 5, {{5, 1}}},
};

TEST(KeyReach, EachKeyStepsItsSettingToTheEndOfItsRangeAndNoFurther) {
  for (const ReachCase& c : REACH) {
    SCOPED_TRACE(std::string(c.setting) + " with key " + printable(c.key));
    startExplorer();
    float previous = c.field();
    for (int i = 1; i <= c.presses; ++i) {
      press(c.key);
      // Each press up to the last must change the value. Without this, a range that ended early
      // would go unnoticed at presses that have no listed value.
      EXPECT_NE(bits(c.field()), bits(previous)) << "press " << i << " still steps";
      previous = c.field();
      for (const auto& [at, value] : c.values)
        if (at == i) {
          EXPECT_EQ(bits(c.field()), bits(value)) << "press " << i << ": " << c.field();
        }
    }
    // Several extra presses, so that a value creeping on slowly or wrapping round after the end
    // would show.
    for (int extra = 0; extra < 3; ++extra) {
      press(c.key);
      EXPECT_EQ(bits(c.field()), bits(c.values.back().second)) << "beyond the end";
    }
  }
}

TEST(KeyReach, AnglesStopJustShortOfZeroAfterNinePresses) {
  const struct {
    const char* setting;
    float& (*field)();
    std::string key;
    float sign;  // of the value just short of zero
  } cases[] = {{"HOEK1", HOEK1, "1", -1}, {"HOEK3", HOEK3, "5", +1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    startExplorer();
    // From 90 degrees, eight steps of 10 leave 10. The sign in the case turns this into -10 for
    // HOEK1.
    press(c.key, 8);
    // Nominally 10 degrees, which is the bound: the ninth press still steps.
    EXPECT_NEAR(c.field(), c.sign * state.PI / 18, 1e-6);
    press(c.key);
    const float nearZero = c.field();
    // Multiplying by the sign lets one comparison serve both angles. A value of exactly zero fails
    // it, as does one that has crossed over.
    EXPECT_GT(nearZero * c.sign, 0) << "still on its own side of zero";
    EXPECT_LT(std::fabs(nearZero), 7e-8) << "within 0.000004 degrees of zero";
    press(c.key);
    EXPECT_EQ(bits(c.field()), bits(nearZero)) << "a tenth press changes nothing";
  }
}

TEST(KeyReach, FromTheEndOfAnAngleTheOtherKeyStepsBack) {
  const struct {
    const char* setting;
    float& (*field)();
    std::string outward, back;
    float end;
    double degreesBefore, degreesAtEnd;
  } cases[] = {{"HOEK1", HOEK1, "3", "1", -6.2831845f, -350, -360},
               {"HOEK3", HOEK3, "2", "5", 6.2831845f, 350, 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    startExplorer();
    // 90 + 26 * 10 = 350 degrees, one step before the end.
    press(c.outward, 26);
    EXPECT_NEAR(c.field() * 180 / state.PI, c.degreesBefore, 1e-4);
    press(c.outward);
    EXPECT_EQ(bits(c.field()), bits(c.end));
    press(c.outward);
    EXPECT_EQ(bits(c.field()), bits(c.end)) << "at the end the outward key changes nothing";
    press(c.back);
    EXPECT_NEAR(c.field() * 180 / state.PI, c.degreesBefore, 1e-4);
    press(c.outward);
    // Compared in degrees with a tolerance and not bit for bit: after a step back and out again,
    // rounding may leave the angle on a neighbouring float.
    EXPECT_NEAR(c.field() * 180 / state.PI, c.degreesAtEnd, 1e-4);
  }
}

TEST(KeyReach, AnyOrderOfPressesKeepsContrAndScaleOnTheirSixteenValues) {
  // The values met going straight up and straight down from the default are the only ones.
  const struct {
    const char* setting;
    float& (*field)();
    std::string up, down;
    int upPresses, downPresses;
  } cases[] = {{"CONTR", CONTR, RIGHT, LEFT, 10, 5}, {"SCALE", SCALE, "+", "-", 10, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    startExplorer();
    std::set<std::uint32_t> values{bits(c.field())};
    for (int i = 0; i < c.upPresses; ++i) {
      press(c.up);
      values.insert(bits(c.field()));
    }
    startExplorer();
    for (int i = 0; i < c.downPresses; ++i) {
      press(c.down);
      values.insert(bits(c.field()));
    }
    // The default, ten values above it and five below make 16. A smaller set would mean that a
    // press changed nothing or that two values coincide.
    ASSERT_EQ(values.size(), 16u);
    startExplorer();
    // The fixed seed gives the same presses on every run, so a failing press number can be
    // reproduced.
    std::mt19937 random(12345);
    for (int i = 0; i < 300; ++i) {
      press(random() % 2 ? c.up : c.down);
      ASSERT_TRUE(values.count(bits(c.field()))) << "press " << i << ": " << c.field();
    }
  }
}

TEST(KeyReach, AnglesStayWithinTheirRangeInAnyOrderOfPresses) {
  startExplorer();
  std::mt19937 random(777);
  const std::string keys[] = {"1", "3", "2", "5"};
  for (int i = 0; i < 400; ++i) {
    press(keys[random() % 4]);
    ASSERT_LT(HOEK1(), 0);
    ASSERT_GE(HOEK1(), -6.2831845f);
    ASSERT_GT(HOEK3(), 0);
    ASSERT_LE(HOEK3(), 6.2831845f);
    // Always a whole number of 10-degree steps.
    const double tens1 = HOEK1() * 18 / state.PI, tens3 = HOEK3() * 18 / state.PI;
    // An angle times 18 / PI counts steps of 10 degrees, so -90 degrees gives -9. The tolerance
    // leaves room for rounding gathered over many steps, including the tiny remainder that stands
    // in for zero.
    ASSERT_NEAR(tens1, std::round(tens1), 1e-5);
    ASSERT_NEAR(tens3, std::round(tens3), 1e-5);
  }
}

TEST(KeyEnter, AdvancesTheFigureModuloEightAndPutsScaleBackToOne) {
  startExplorer();
  // The default figure is 6, so the first ENTER gives 7 and the second wraps to 0. Eleven entries
  // cover more than one full round.
  const float expected[] = {7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
  for (float fig : expected) {
    // Moves SCALE to about 1.3 first, since a reset to 1 could not be seen from 1.
    press("+", 3);
    ASSERT_NE(SCALE(), 1);
    press(ENTER);
    EXPECT_EQ(bits(state.settings.FIG), bits(fig));
    EXPECT_EQ(bits(SCALE()), bits(1.0f)) << "exactly 1";
  }
  // SCALE becomes 1 also when it already is.
  press(ENTER);
  EXPECT_EQ(bits(SCALE()), bits(1.0f));
}

TEST(KeyInfo, LowerCaseISwapsTheInfoLineOnAndOff) {
  startExplorer();
  for (float expected : {1.0f, 0.0f, 1.0f, 0.0f}) {
    press("i");
    EXPECT_EQ(bits(state.settings.INFO), bits(expected));
  }
}

// ---------------------------------------------------------------------------------------------
// The level table is rebuilt after a change of CONTR and after nothing else

TEST(KeyLevelTable, RebuiltOnlyAfterContrChanges) {
  const struct {
    const char* label;
    std::vector<std::string> before;  // presses that set the scene
    // More than one key is listed only where a single call of readKeyCommand takes them all, as
    // with ESCAPE and the key that closes the intro.
    std::vector<std::string> keys;    // the presses under test
    bool rebuilt;
  } cases[] = {
      {"cursor right", {}, {RIGHT}, true},
      {"cursor left", {}, {LEFT}, true},
      {"cursor right at the top", std::vector<std::string>(10, RIGHT), {RIGHT}, false},
      {"cursor left at the bottom", std::vector<std::string>(5, LEFT), {LEFT}, false},
      {"cursor up", {}, {UP}, false},
      {"cursor down", {}, {DOWN}, false},
      {"1", {}, {"1"}, false},
      {"3", {}, {"3"}, false},
      {"2", {}, {"2"}, false},
      {"5", {}, {"5"}, false},
      {"ENTER", {}, {ENTER}, false},
      {"+", {}, {"+"}, false},
      {"-", {}, {"-"}, false},
      {"i", {}, {"i"}, false},
      {"I", {}, {"I"}, false},
      {"ESCAPE and a key on the intro", {}, {ESCAPE, "x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    startExplorer();
    for (const std::string& key : c.before) press(key);
    const float contr = CONTR();
    // Marker values planted in the table: a rebuild overwrites them, and if they survive, none
    // took place. The settings alone could not show a needless rebuild, which would give the same
    // numbers again.
    state.levelTable.size[3] = 777;
    state.levelTable.step[3] = 778;
    for (const std::string& key : c.keys) headlessScriptKey(key);
    readKeyCommand();
    ASSERT_EQ(headlessScriptLeft(), 0u);
    if (c.rebuilt) {
      ASSERT_NE(bits(CONTR()), bits(contr));
      // The expected entry follows from the one before it: size[3] is size[2] times CONTR, and
      // step[3] is size[2] plus size[3]. The long double arithmetic is rounded to float once per
      // result, which the bitwise comparison depends on.
      const float size3 =
          static_cast<float>(static_cast<long double>(state.levelTable.size[2]) * CONTR());
      EXPECT_EQ(bits(state.levelTable.size[3]), bits(size3));
      EXPECT_EQ(
          bits(state.levelTable.step[3]),
          bits(static_cast<float>(static_cast<long double>(state.levelTable.size[2]) + size3)));
    } else {
      EXPECT_EQ(state.levelTable.size[3], 777);
      EXPECT_EQ(state.levelTable.step[3], 778);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Keys that are no command, ESCAPE and the space bar

TEST(KeyIgnored, KeysThatAreNoCommandChangeNothing) {
  // Several of these lie close to real commands: "H" is cursor up without its zero byte, "\n" is
  // not the "\r" of ENTER, and a zero byte before \x1b makes it a different key from ESCAPE. The
  // last is a string of one zero byte, which is not the empty string of a read without a key.
  const std::string keys[] = {"I",
                              "4",
                              "=",
                              "0",
                              "a",
                              "H",
                              "\n",
                              std::string("\0G", 2),  // Home
                              std::string("\0;", 2),  // F1
                              std::string("\0h", 2),  // not cursor up: no case folding
                              std::string("\0S", 2),  // Delete
                              std::string("\0\x1b", 2),
                              std::string(1, '\0')};
  for (const std::string& key : keys) {
    SCOPED_TRACE("key " + printable(key));
    startExplorer();
    const Explorer before = state;
    press(key);
    EXPECT_TRUE(sameSettingsAndTables(before, state));
  }
}

TEST(KeyIgnored, EmptyReadsAreWaitedThroughUntilAKeyComes) {
  startExplorer();
  // One call must use up all four entries, the three empty reads and the key.
  headlessScript({"", "", "", "+"});
  readKeyCommand();
  EXPECT_EQ(headlessScriptLeft(), 0u);
  EXPECT_EQ(bits(SCALE()), bits(static_cast<float>(1.0L + 0.1f)));
}

TEST(KeyEscape, ShowsTheIntroAndItsClosingKeyIsNoCommand) {
  // All but "x" are commands in the main cycle, so a closing key that leaked through would change
  // a setting, open the intro again or end the program.
  const std::string closing[] = {" ", ENTER, UP, "i", ESCAPE, "x"};
  for (const std::string& key : closing) {
    SCOPED_TRACE("closed with " + printable(key));
    startExplorer();
    // Turns INFO on, away from its default, so that an intro which put the settings back to their
    // defaults would be caught.
    press("i");
    const Explorer before = state;
    headlessScript({ESCAPE, key});
    EXPECT_NO_THROW(readKeyCommand()) << "the space bar on the intro does not end the program";
    EXPECT_EQ(headlessScriptLeft(), 0u) << "the closing key is consumed";
    EXPECT_TRUE(sameSettingsAndTables(before, state));
    EXPECT_EQ(screenState.text[0][0].character, 'F') << "the intro is on the screen";
    EXPECT_EQ(screenState.text[0][8].character, 'N');
  }
}

TEST(KeySpace, EndsTheProgramAtOnceWithStatusZero) {
  for (bool info : {false, true}) {
    SCOPED_TRACE(info ? "info line shown" : "no info line");
    startExplorer();
    if (info) press("i");
    drawPicture();
    // The key behind the space bar is bait: if it were read, the script would be empty and NIV
    // would be 7 and not 6.
    headlessScript({" ", UP});
    try {
      readKeyCommand();
      ADD_FAILURE() << "the space bar returned";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(headlessScriptLeft(), 1u) << "nothing is read after the space bar";
    EXPECT_EQ(NIV(), 6);
  }
}

// ---------------------------------------------------------------------------------------------
// One picture per key in the main cycle

// The backend is asked to present after every so many drawing operations, so the number of
// those requests grows with the number of pictures drawn. NIV 10 gives several per picture.
long presentsAfterPictures(int pictures) {
  startExplorer();
  NIV() = 10;
  // Counted from here, so that requests made during start-up are left out of the difference.
  const long before = headlessTickCount();
  for (int i = 0; i < pictures; ++i) drawPicture();
  return headlessTickCount() - before;
}

long presentsInMainCycle(std::initializer_list<std::string_view> keys) {
  startExplorer();
  NIV() = 10;
  const long before = headlessTickCount();
  headlessScript(keys);
  // The cycle is left by the exception thrown when a read finds the script empty, after the
  // picture for the last key. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  EXPECT_THROW(mainCycle(), ScriptEnded);
  EXPECT_EQ(headlessScriptLeft(), 0u);
  return headlessTickCount() - before;
}

TEST(KeyMainCycle, EveryKeyIsFollowedByItsOwnPicture) {
  // The comparison below means something only if one more picture gives a higher count, so that is
  // checked first for short and for long runs.
  ASSERT_GT(presentsAfterPictures(2), presentsAfterPictures(1)) << "pictures must be countable";
  ASSERT_GT(presentsAfterPictures(13), presentsAfterPictures(12));
  const std::string_view right("\0M", 2);
  const struct {
    const char* label;
    std::initializer_list<std::string_view> keys;
    // One more than the number of commands read, ignored keys included. Twelve presses of cursor
    // right give 13 although the last two change nothing, while ESCAPE and its closing key are one
    // command and give 2.
    int pictures;  // the first one, before any key, included
  } cases[] = {
      {"no key", {}, 1},
      {"three command keys typed ahead", {"+", "+", "+"}, 4},
      {"keys that are no command",
       {"I", "4", "=", std::string_view("\0G", 2), std::string_view("\0;", 2)},
       6},
      {"cursor right up to its top and beyond",
       {right, right, right, right, right, right, right, right, right, right, right, right},
       13},
      {"ESCAPE, then the space bar on the intro", {"\x1b", " "}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(presentsInMainCycle(c.keys), presentsAfterPictures(c.pictures));
  }
}

TEST(KeyMainCycle, KeysTypedAheadAreAppliedOneAfterTheOther) {
  startExplorer();
  // Each key leaves its own trace: NIV 6 + 2 = 8, HOEK1 -90 - 10 = -100 degrees, CONTR one step
  // up. As "i" comes last, only the final picture has the info line.
  headlessScript({UP, UP, "3", RIGHT, "i"});
  EXPECT_THROW(mainCycle(), ScriptEnded);
  EXPECT_EQ(NIV(), 8);
  EXPECT_EQ(state.settings.INFO, 1);
  EXPECT_NEAR(HOEK1() * 180 / state.PI, -100, 1e-4);
  EXPECT_EQ(bits(CONTR()), bits(0.55000001f));
  // The last picture was drawn with every key applied: the info line shows NIV 8.
  EXPECT_EQ(screenState.text[27][6].character, ' ');
  EXPECT_EQ(screenState.text[27][7].character, '8');
}

}  // namespace
