// SPDX-License-Identifier: GPL-2.0-only
// screen_text_test.cpp - the text grid: cursor, colour, glyphs in the frame, picture formats.
//
// What was written is read back from the text grid (character and colour per cell) and from the
// cell's pixels in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "headless.h"
#include "screen.h"

namespace {

// Columns `first` to `first + length - 1` of a row (both from 1) as text; an empty cell reads 0.
std::string cells(int row, int first = 1, int length = TEXT_COLUMNS) {
  std::string s;
  for (int c = first; c < first + length; ++c)
    s += static_cast<char>(screenState.text[row - 1][c - 1].character);
  return s;
}

// A row with its empty cells at the end left off.
std::string rowText(int row) {
  std::string s = cells(row);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool cellEmpty(int row, int column) {
  const TextCell& t = screenState.text[row - 1][column - 1];
  return t.character == 0 && t.colour == 0;
}

// The cell's 8 x 16 pixels show the glyph of `character` in `colour` on black.
::testing::AssertionResult cellShows(int row, int column, unsigned char character, int colour) {
  const TextCell& t = screenState.text[row - 1][column - 1];
  if (t.character != character || t.colour != colour)
    return ::testing::AssertionFailure()
           << "cell " << row << ", " << column << " holds " << int{t.character} << " in "
           << int{t.colour} << ", expected " << int{character} << " in " << colour;
  for (int y = 0; y < CELL_HEIGHT; ++y)
    for (int x = 0; x < CELL_WIDTH; ++x) {
      const bool ink = (FONT_8X16[character][y] >> (7 - x)) & 1;
      const int got = screenState.pixel[(row - 1) * CELL_HEIGHT + y][(column - 1) * CELL_WIDTH + x];
      if (got != (ink ? colour : 0))
        return ::testing::AssertionFailure()
               << "cell " << row << ", " << column << " pixel " << x << ", " << y << " is " << got;
    }
  return ::testing::AssertionSuccess();
}

bool cellPixelsBlack(int row, int column) {
  for (int y = 0; y < CELL_HEIGHT; ++y)
    for (int x = 0; x < CELL_WIDTH; ++x)
      if (screenState.pixel[(row - 1) * CELL_HEIGHT + y][(column - 1) * CELL_WIDTH + x] != 0)
        return false;
  return true;
}

int glyphInk(unsigned char character) {
  int n = 0;
  for (int y = 0; y < CELL_HEIGHT; ++y)
    for (int x = 0; x < CELL_WIDTH; ++x) n += (FONT_8X16[character][y] >> (7 - x)) & 1;
  return n;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headlessReset();
    setGraphicsMode();
    setWindow(-400, -300, 400, 300);
  }
};

// ---------------------------------------------------------------------------------------------
// Mode, clear, cursor

TEST_F(TextTest, GraphicsModeStartsWithColour15AtTheTopLeft) {
  setTextColour(4);
  locateCursor(9, 9);
  printLine("x");
  setGraphicsMode();
  EXPECT_EQ(screenState.textColour, DEFAULT_TEXT_COLOUR);
  EXPECT_EQ(DEFAULT_TEXT_COLOUR, 15);
  printLine("A");
  EXPECT_TRUE(cellShows(1, 1, 'A', 15));
  EXPECT_TRUE(cellEmpty(10, 9));
}

TEST_F(TextTest, ClearScreenEmptiesTheGridKeepsTheColourAndHomesTheCursor) {
  setTextColour(12);
  locateCursor(20, 40);
  printLine("hello");
  drawLine(-400, -300, 400, 300, 9);
  clearScreen();
  for (int r = 1; r <= TEXT_ROWS; ++r)
    for (int c = 1; c <= TEXT_COLUMNS; ++c) {
      ASSERT_TRUE(cellEmpty(r, c)) << r << ", " << c;
      ASSERT_TRUE(cellPixelsBlack(r, c)) << r << ", " << c;
    }
  EXPECT_EQ(screenState.cursorRow, 1);
  EXPECT_EQ(screenState.cursorColumn, 1);
  // The intro screen relies on the colour set last surviving the clear.
  printLine("Q");
  EXPECT_TRUE(cellShows(1, 1, 'Q', 12));
}

TEST_F(TextTest, LocateCursorKeepsTheCoordinateGivenAsKeep) {
  struct Case {
    int row, column;
    int expectedRow, expectedColumn;
  };
  // From row 5, column 10.
  const Case cases[] = {
      {7, 3, 7, 3},        {KEEP, 20, 5, 20}, {12, KEEP, 12, 10},
      {KEEP, KEEP, 5, 10}, {30, 80, 30, 80},  {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << ", " << c.column);
    clearScreen();
    locateCursor(5, 10);
    locateCursor(c.row, c.column);
    EXPECT_EQ(screenState.cursorRow, c.expectedRow);
    EXPECT_EQ(screenState.cursorColumn, c.expectedColumn);
    printFormatted("Z", {}, false);
    EXPECT_TRUE(cellShows(c.expectedRow, c.expectedColumn, 'Z', 15));
  }
}

TEST_F(TextTest, LocateCursorOutsideTheGridStaysOnTheGrid) {
  const int positions[][2] = {{-3, 5}, {31, 5}, {99, 99}, {5, -1}, {5, 81}, {-100, 1000}};
  for (const auto& p : positions) {
    SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1]);
    clearScreen();
    locateCursor(p[0], p[1]);
    printFormatted("W", {}, false);
    int written = 0;
    for (int r = 1; r <= TEXT_ROWS; ++r)
      for (int c = 1; c <= TEXT_COLUMNS; ++c)
        if (!cellEmpty(r, c)) ++written;
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(cellShows(std::clamp(p[0], 1, 30), std::clamp(p[1], 1, 80), 'W', 15));
  }
}

// ---------------------------------------------------------------------------------------------
// printLine

TEST_F(TextTest, PrintLineWritesGlyphsAndCellsThenGoesToTheNextRow) {
  // A picture under the text: the cells are written black around their glyphs.
  for (int r = 0; r < SCREEN_HEIGHT; ++r) std::memset(screenState.pixel[r], 6, SCREEN_WIDTH);
  setTextColour(10);
  locateCursor(3, 5);
  printLine("Fig 7!");
  EXPECT_EQ(cells(3, 5, 6), "Fig 7!");
  const std::string text = "Fig 7!";
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(cellShows(3, 5 + i, static_cast<unsigned char>(text[i]), 10)) << i;
  EXPECT_TRUE(cellEmpty(3, 4));
  EXPECT_TRUE(cellEmpty(3, 11));
  // The picture around the written cells is untouched.
  EXPECT_EQ(screenState.pixel[2 * CELL_HEIGHT][4 * CELL_WIDTH - 1], 6);
  EXPECT_EQ(screenState.pixel[2 * CELL_HEIGHT][10 * CELL_WIDTH], 6);
  EXPECT_EQ(screenState.pixel[2 * CELL_HEIGHT - 1][4 * CELL_WIDTH], 6);
  EXPECT_EQ(screenState.pixel[3 * CELL_HEIGHT][4 * CELL_WIDTH], 6);
  EXPECT_EQ(screenState.cursorRow, 4);
  EXPECT_EQ(screenState.cursorColumn, 1);
  printLine("next");
  EXPECT_EQ(rowText(4), "next");
  EXPECT_TRUE(cellShows(4, 1, 'n', 10));
  EXPECT_EQ(screenState.cursorRow, 5);
  printLine("");
  EXPECT_EQ(screenState.cursorRow, 6);
  EXPECT_EQ(rowText(5), "");
}

TEST_F(TextTest, TheGlyphsAreThoseOfTheirCharacters) {
  EXPECT_EQ(glyphInk(' '), 0);
  EXPECT_GT(glyphInk('A'), 10);
  EXPECT_NE(std::memcmp(FONT_8X16['A'], FONT_8X16['B'], CELL_HEIGHT), 0);
  // The degree sign is a small ring in the upper half of its cell.
  const unsigned char degree = 0xF8;
  EXPECT_GT(glyphInk(degree), 4);
  for (int y = CELL_HEIGHT / 2; y < CELL_HEIGHT; ++y) EXPECT_EQ(FONT_8X16[degree][y], 0) << y;
  printLine("\xF8");
  EXPECT_TRUE(cellShows(1, 1, degree, 15));
  EXPECT_FALSE(cellPixelsBlack(1, 1));
}

TEST_F(TextTest, TextWrittenTwiceShowsTheLastCharacterAndColour) {
  setTextColour(10);
  locateCursor(8, 30);
  printLine("AAAA");
  setTextColour(12);
  locateCursor(8, 31);
  printLine("BB");
  EXPECT_TRUE(cellShows(8, 30, 'A', 10));
  EXPECT_TRUE(cellShows(8, 31, 'B', 12));  // no ink of A left over
  EXPECT_TRUE(cellShows(8, 32, 'B', 12));
  EXPECT_TRUE(cellShows(8, 33, 'A', 10));
  setTextColour(11);
  locateCursor(8, 30);
  printLine("A");
  EXPECT_TRUE(cellShows(8, 30, 'A', 11));
}

TEST_F(TextTest, TextPastColumn80IsCut) {
  setTextColour(13);
  locateCursor(2, 78);
  printLine("ABCDEFGHIJ");
  EXPECT_EQ(cells(2, 78, 3), "ABC");
  EXPECT_TRUE(cellShows(2, 80, 'C', 13));
  // Nothing spilled to the start of this row or onto the next one, in the grid or the frame.
  for (int r : {1, 3})
    for (int c = 1; c <= TEXT_COLUMNS; ++c) {
      ASSERT_TRUE(cellEmpty(r, c)) << r << ", " << c;
      ASSERT_TRUE(cellPixelsBlack(r, c)) << r << ", " << c;
    }
  for (int c = 1; c < 78; ++c) ASSERT_TRUE(cellPixelsBlack(2, c)) << c;
  EXPECT_EQ(screenState.cursorRow, 3);
  EXPECT_EQ(screenState.cursorColumn, 1);
  // Without the end of the line the cursor stays past the edge and further text is cut too.
  locateCursor(4, 79);
  printFormatted("xyz", {}, false);
  printFormatted("more", {}, false);
  EXPECT_EQ(cells(4, 79, 2), "xy");
  EXPECT_EQ(rowText(5), "");
  EXPECT_EQ(cells(4, 1, 78), std::string(78, '\0'));
  // A very long line writes 80 cells and no more.
  locateCursor(6, 1);
  printLine(std::string(5000, 'm'));
  EXPECT_EQ(rowText(6), std::string(80, 'm'));
  EXPECT_EQ(rowText(7), "");
}

TEST_F(TextTest, TextPastRow30IsCut) {
  // Keep a copy of everything around the grid; nothing in it may change.
  const float windowX1 = screenState.windowX1, windowY2 = screenState.windowY2;
  const float firstColumn = screenState.columnThreshold[0];
  const float lastRow = screenState.rowThreshold[SCREEN_HEIGHT];
  setTextColour(14);
  locateCursor(29, 1);
  printLine("row 29");
  printLine("row 30");
  printLine("beyond");
  printLine("far beyond");
  printFormatted("## past ##", {1, 2}, true);
  printFormatted("####", {9999}, false);
  EXPECT_EQ(rowText(29), "row 29");
  EXPECT_EQ(rowText(30), "row 30");
  EXPECT_TRUE(cellShows(30, 1, 'r', 14));
  for (int r = 1; r < 29; ++r) ASSERT_EQ(rowText(r), "") << r;
  EXPECT_LE(screenState.cursorRow, TEXT_ROWS + 1);
  EXPECT_EQ(screenState.textColour, 14);
  EXPECT_EQ(screenState.windowX1, windowX1);
  EXPECT_EQ(screenState.windowY2, windowY2);
  EXPECT_EQ(screenState.columnThreshold[0], firstColumn);
  EXPECT_EQ(screenState.rowThreshold[SCREEN_HEIGHT], lastRow);
  // The window mapping still works as before.
  EXPECT_EQ(mapColumn(-100), 240);
  EXPECT_EQ(mapRow(100), 160);
  // Back on the grid, text is written again.
  locateCursor(1, 1);
  printLine("top");
  EXPECT_EQ(rowText(1), "top");
  EXPECT_EQ(screenState.cursorRow, 2);
}

TEST_F(TextTest, ThePictureBelowTheLastRowIsNotTouchedByCutText) {
  // Row 30 covers pixel rows 464..479: the whole frame. Lines drawn there survive text written
  // past the grid.
  drawLine(-400, -300, 400, -300, 9);  // pixel row 479
  locateCursor(30, 1);
  printLine("");  // cursor now past the last row
  printLine("gone");
  for (int c = 0; c < SCREEN_WIDTH; ++c) ASSERT_EQ(screenState.pixel[479][c], 9) << c;
}

// ---------------------------------------------------------------------------------------------
// printFormatted

// Writes the format at row 1 and reads it back.
std::string formatted(std::string_view format, std::initializer_list<float> values) {
  clearScreen();
  printFormatted(format, values, false);
  return rowText(1);
}

struct FormatCase {
  const char* format;
  float value;
  const char* expected;
};

TEST_F(TextTest, NumbersAreRoundedRightAlignedAndSigned) {
  const FormatCase cases[] = {
      // Whole numbers in four positions, the minus sign inside the field.
      {"####", 90, "  90"},
      {"####", -90, " -90"},
      {"####", -360, "-360"},
      {"####", 360, " 360"},
      {"####", 0, "   0"},
      {"####", -0.0f, "   0"},
      {"####", -0.000004f, "  -0"},
      {"####", 0.000004f, "   0"},
      {"####", 89.99999f, "  90"},
      {"####", -270.00002f, "-270"},
      {"####", 9999, "9999"},
      {"####", -999, "-999"},
      // A half goes away from zero.
      {"####", 0.5f, "   1"},
      {"####", -0.5f, "  -1"},
      {"####", 2.5f, "   3"},
      {"####", -2.5f, "  -3"},
      {"####", 0.49999997f, "   0"},
      {"####", 1.4999999f, "   1"},
      // Two decimals.
      {"#.##", 0.5f, "0.50"},
      {"#.##", 1, "1.00"},
      {"#.##", 1.0000001f, "1.00"},
      {"#.##", 0.24999996f, "0.25"},
      {"#.##", 0.49999991f, "0.50"},
      {"#.##", 2.0000002f, "2.00"},
      {"#.##", 0.25f, "0.25"},
      {"#.##", 0, "0.00"},
      {"#.##", 0.125f, "0.13"},  // exactly a half in the third decimal
      {"#.##", 0.005f, "0.00"},  // the float lies just below 0.005
      {"#.##", 0.375f, "0.38"},
      {"#.##", 9.994999f, "9.99"},
      {"#.##", -0.125f, "-.13"},    // no position free for a 0 before the point
      {"##.##", -0.125f, "-0.13"},  // here there is one
      {"##.##", 3.14159f, " 3.14"},
      {".##", 0.5f, ".50"},
      {"#.#", 0.25f, "0.3"},
      {"###.###", -1.0625f, " -1.063"},
      {"#.##########", 0.1f, "0.1000000015"},  // the float's own digits
      {"#.##########", 0.5f, "0.5000000000"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.format << "\" with " << c.value);
    EXPECT_EQ(formatted(c.format, {c.value}), c.expected);
  }
}

TEST_F(TextTest, LevelsAndFiguresFillTheirFields) {
  for (int niv = 1; niv <= 15; ++niv) {
    const std::string expected = (niv < 10 ? " " : "") + std::to_string(niv);
    EXPECT_EQ(formatted("##", {static_cast<float>(niv)}), expected) << niv;
  }
  for (int fig = 0; fig <= 7; ++fig)
    EXPECT_EQ(formatted("#", {static_cast<float>(fig)}), std::to_string(fig)) << fig;
}

TEST_F(TextTest, ValuesTooWideForTheirFieldGetALeadingPercent) {
  const FormatCase cases[] = {
      {"##", 100, "%100"},
      {"##", -10, "%-10"},
      {"##", 99.5f, "%100"},  // too wide only after rounding
      {"##", 99.49f, "99"},
      {"#", -5, "%-5"},
      {"#", 10, "%10"},
      {"#", -0.4f, "%-0"},
      {"#.##", 12.345f, "%12.35"},
      {"#.##", 9.995f, "9.99"},  // the float lies just below 9.995
      {"#.##", 9.996f, "%10.00"},
      {"#.##", -1, "%-1.00"},
      {"####", 10000, "%10000"},
      {"####", -1000, "%-1000"},
      {"##", 1e30f, "%1000000015047466219876688855040"},
      {"##", -3.4028235e38f, "%-340282346638528859811704183484516925440"},
      {"#.##", INFINITY, "%inf"},
      {"##", -INFINITY, "%-inf"},
      {"####", NAN, "%nan"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.format << "\" with " << c.value);
    EXPECT_EQ(formatted(c.format, {c.value}), c.expected);
  }
}

TEST_F(TextTest, WholeFormatsOfTheInfoLineAndTheIntro) {
  EXPECT_EQ(formatted("*HOEK3 ####\xF8", {90}), "*HOEK3   90\xF8");
  EXPECT_EQ(formatted("*HOEK1 ####\xF8", {-90.000002f}), "*HOEK1  -90\xF8");
  EXPECT_EQ(formatted("*HOEK1 ####\xF8", {-0.0000038f}), "*HOEK1   -0\xF8");
  EXPECT_EQ(formatted("*HOEK3 ####\xF8", {0.0000038f}), "*HOEK3    0\xF8");
  EXPECT_EQ(formatted("*HOEK1 ####\xF8", {-360}), "*HOEK1 -360\xF8");
  const char* row28 = "*NIV: ##   *FIG: #   *CONTR: #.##   *SCALE: #.##   *menu=ESC   *end=SPACE";
  EXPECT_EQ(formatted(row28, {6, 6, 0.5f, 1}),
            "*NIV:  6   *FIG: 6   *CONTR: 0.50   *SCALE: 1.00   *menu=ESC   *end=SPACE");
  EXPECT_EQ(formatted(row28, {15, 0, 0.24999996f, 2.0000002f}),
            "*NIV: 15   *FIG: 0   *CONTR: 0.25   *SCALE: 2.00   *menu=ESC   *end=SPACE");
  EXPECT_EQ(rowText(1).size(), 73u);
  EXPECT_EQ(formatted("FIG   (figuur, 0 tot ##) :                 ENTER", {7}),
            "FIG   (figuur, 0 tot  7) :                 ENTER");
}

TEST_F(TextTest, PlainCharactersAreCopied) {
  EXPECT_EQ(formatted("*", {}), "*");
  EXPECT_EQ(formatted(".", {}), ".");
  EXPECT_EQ(formatted("a*b.c *menu=ESC", {}), "a*b.c *menu=ESC");
  EXPECT_EQ(formatted("\xF8 C", {}), "\xF8 C");
  EXPECT_EQ(formatted("Total ##.", {5}), "Total  5.");
  EXPECT_EQ(formatted("x=## y=##!", {1, 2}), "x= 1 y= 2!");
  EXPECT_EQ(formatted("#-#", {3, 4}), "3-4");
  EXPECT_EQ(formatted("# #", {3, 4}), "3 4");
  // Trailing spaces are written too.
  clearScreen();
  printFormatted("ab  ", {}, false);
  EXPECT_EQ(cells(1, 1, 5), std::string("ab  \0", 5));
  EXPECT_EQ(screenState.cursorColumn, 5);
}

TEST_F(TextTest, FormattedTextIsInTheTextColourAtTheCursor) {
  setTextColour(12);
  locateCursor(27, 1);
  printFormatted("*HOEK3 ####\xF8", {90}, false);
  EXPECT_EQ(screenState.cursorRow, 27);
  EXPECT_EQ(screenState.cursorColumn, 13);
  locateCursor(KEEP, 64);
  setTextColour(10);
  printFormatted("*HOEK1 ####\xF8", {-90}, true);
  EXPECT_EQ(screenState.cursorRow, 28);
  EXPECT_EQ(screenState.cursorColumn, 1);
  setTextColour(11);
  printFormatted("#.##", {0.5f}, true);
  EXPECT_EQ(screenState.cursorRow, 29);
  EXPECT_EQ(screenState.cursorColumn, 1);

  const std::string hoek3 = "*HOEK3   90\xF8", hoek1 = "*HOEK1  -90\xF8";
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(cellShows(27, 1 + i, static_cast<unsigned char>(hoek3[i]), 12)) << i;
    EXPECT_TRUE(cellShows(27, 64 + i, static_cast<unsigned char>(hoek1[i]), 10)) << i;
  }
  for (int c = 13; c < 64; ++c) EXPECT_TRUE(cellEmpty(27, c)) << c;
  EXPECT_TRUE(cellShows(28, 1, '0', 11));
  EXPECT_EQ(rowText(28), "0.50");
  EXPECT_EQ(rowText(29), "");
}

TEST_F(TextTest, WithoutTheEndOfTheLineTheNextTextFollowsOnTheSameRow) {
  locateCursor(10, 5);
  printFormatted("NIV ##", {6}, false);
  printFormatted(" FIG #", {3}, false);
  EXPECT_EQ(cells(10, 5, 12), "NIV  6 FIG 3");
  EXPECT_EQ(screenState.cursorRow, 10);
  EXPECT_EQ(screenState.cursorColumn, 17);
  printFormatted("", {}, true);
  EXPECT_EQ(screenState.cursorRow, 11);
  EXPECT_EQ(screenState.cursorColumn, 1);
}

TEST_F(TextTest, FormatsLongerThanTheScreenAreCutSafely) {
  // Hundreds of positions and decimals: the text is cut at column 80 and nothing overruns.
  EXPECT_EQ(formatted("#." + std::string(300, '#'), {0.5f}), "0.5" + std::string(77, '0'));
  EXPECT_EQ(formatted(std::string(300, '#'), {-12}), std::string(80, ' '));
  EXPECT_EQ(formatted(std::string(400, '#') + "." + std::string(400, '#'), {1}),
            std::string(80, ' '));
  EXPECT_EQ(formatted(std::string(500, 'x') + "##", {1}), std::string(80, 'x'));
  // The smallest float, digit for digit: 44 zeros after the point, then 1401298464...
  EXPECT_EQ(formatted("#." + std::string(200, '#'), {1e-45f}),
            "0." + std::string(44, '0') + "1401298464324817070923729583289916");
}

}  // namespace
