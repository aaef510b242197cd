// SPDX-License-Identifier: GPL-2.0-only
// intro_info_test.cpp - the intro screen and the info line as they stand in the text grid of the
// headless screen: every row whole, characters and colours, for each state of the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "screen.h"

namespace {

// The explicit length is needed because these keys start with a zero byte, at which a string built
// from the bare literal would end.
const std::string UP("\0H", 2), LEFT("\0K", 2), RIGHT("\0M", 2), DOWN("\0P", 2);
const std::string ENTER = "\r", ESCAPE = "\x1b";

// A run of text written from a column on, in one colour.
struct Segment {
  // Counted from 1, like the rows; each byte of the text fills one cell.
  int column;
  int colour;
  std::string text;
};

// A row as two strings of 80: its characters (0 where nothing was written) and its colours.
struct RowCells {
  std::string characters;
  std::vector<int> colours;
};

RowCells actualRow(int row) {
  RowCells cells;
  for (int c = 0; c < TEXT_COLUMNS; ++c) {
    // Rows are numbered from 1 in the tests and from 0 in the grid.
    cells.characters += static_cast<char>(screenState.text[row - 1][c].character);
    cells.colours.push_back(screenState.text[row - 1][c].colour);
  }
  return cells;
}

RowCells expectedRow(const std::vector<Segment>& segments) {
  // Cells that no segment covers are expected to hold character 0 and colour 0. A written space is
  // therefore different from an unwritten cell, and trailing spaces in the expected texts count.
  RowCells cells{std::string(TEXT_COLUMNS, '\0'), std::vector<int>(TEXT_COLUMNS, 0)};
  for (const Segment& s : segments)
    for (std::size_t i = 0; i < s.text.size(); ++i) {
      // A segment has to end within the row, since the position is not checked here. Where two
      // segments overlap, the later one wins.
      cells.characters[s.column - 1 + i] = s.text[i];
      cells.colours[s.column - 1 + i] = s.colour;
    }
  return cells;
}

void expectRow(int row, const std::vector<Segment>& segments) {
  const RowCells actual = actualRow(row), expected = expectedRow(segments);
  EXPECT_EQ(actual.characters, expected.characters) << "row " << row;
  EXPECT_EQ(actual.colours, expected.colours) << "row " << row;
}

void expectEmptyRow(int row) {
  expectRow(row, {});
}

// The explorer's start-up with its intro, the clock at `clock` stepping by `step` per reading.
void startExplorer(std::initializer_list<std::string_view> introKeys, bool fixedFigureRow = false,
                   double clock = 1000, double step = 0.125) {
  state = Explorer{};
  // Set before startUp, which already draws the intro and with it the figure row.
  state.fixedFigureRow = fixedFigureRow;
  headlessReset();
  // The default step of 0.125 is exact in binary, so sums of clock readings can be compared with
  // ==.
  headlessSetClock(clock, step);
  // An empty string stands for a read that finds no key waiting.
  headlessScript(introKeys);
  startUp();
  // Start-up must have used every scripted key, or a leftover would be taken for the first command
  // of the test.
  ASSERT_EQ(headlessScriptLeft(), 0u);
}

// Queues and handles one key at a time without drawing a picture, so many presses stay cheap even
// at a high NIV.
void press(const std::string& key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    headlessScriptKey(key);
    readKeyCommand();
  }
}

// ---------------------------------------------------------------------------------------------
// The intro screen

struct IntroRow {
  int row;
  // Given apart from the text so that a slip in the expected text itself, such as a lost trailing
  // space, is noticed; expectIntroScreen compares the two first.
  std::size_t length;
  std::string text;
};

const std::string FIGURE_ROW = "FIG   (figuur, 0 tot  7) :                 ENTER";
const std::string FIGURE_ROW_FIXED = "FIG   (figuur, 0 tot 7) :                  ENTER";

const IntroRow INTRO_ROWS[] = {
    {1, 9, "FRACTALEN"},
    {2, 0, ""},
    {3, 16, "met drie takken "},
    {4, 75, "vanaf een beginfiguur: punt, kruis, vierkant, ruit, driehoeken, tak, cirkel"},
    {5, 55, "met contractiefactor vanaf een niveau naar het volgende"},
    {6, 36, "met een schaalfactor voor de figuren"},
    {7, 0, ""},
    {8, 0, ""},
    {9, 51, "CONTROLS:                                  TOETSEN:"},
    {10, 0, ""},
    {11, 48, FIGURE_ROW},
    {12, 63, "NIV   (niveau, 1 tot 15) :                 UP en DN pijltoetsen"},
    {13, 63, "CONTR (contractiefactor, 0.25 tot 1.00) :  LT en RT pijltoetsen"},
    {14, 51, "SCALE (figuurschaal, 0.5 tot 2.0) :        + en  - "},
    {15, 50, "HOEK1 (hoek tak 1, 0\xF8 tot -360\xF8) :         1 en 3 "},
    {16, 50, "HOEK3 (hoek tak 3, 0\xF8 tot +360\xF8) :         2 en 5 "},
    {17, 44, "INFO  (tonen of niet) :                    i"},
    {18, 50, "MENU  (dit intro-menu) :                   ESCAPE "},
    {19, 49, "END :                                      SPATIE"},
    {20, 0, ""},
    {21, 0, ""},
    {22, 4, "Tip:"},
    {23, 72, "Sierpinsky = HOEK3 120\xF8 en HOEK1 -120\xF8 (de 'echte' met FIG 3, SCALE 1.5)"},
};

const std::string PROMPT = "Druk een toets...";

// Rows 1 to 23 with the top eight in `topColour`, row 25 with the prompt in `promptColour`
// (0: no prompt written), and every other row empty.
void expectIntroScreen(int topColour, int promptColour, bool fixedFigureRow = false) {
  for (const IntroRow& r : INTRO_ROWS) {
    ASSERT_EQ(r.text.size(), r.length) << "row " << r.row;
    // Rows 1 to 8 take the caller's colour, 9 to 21 are 10 and the tip in rows 22 and 23 is 11.
    // For an empty row the colour has no effect, because no cell is written.
    const int colour = r.row <= 8 ? topColour : r.row <= 21 ? 10 : 11;
    const std::string& text = r.row == 11 && fixedFigureRow ? FIGURE_ROW_FIXED : r.text;
    expectRow(r.row, {{1, colour, text}});
  }
  expectEmptyRow(24);
  if (promptColour == 0)
    expectEmptyRow(25);
  else
    expectRow(25, {{1, promptColour, PROMPT}});
  for (int row = 26; row <= TEXT_ROWS; ++row) expectEmptyRow(row);
}

TEST(IntroScreen, AtStartUpEveryRowWithItsColour) {
  // The one empty read lets the prompt appear once, in red (4), before the key closes the screen.
  startExplorer({"", "x"});
  expectIntroScreen(DEFAULT_TEXT_COLOUR, 4);
  // Row 11 puts the 7 in the field of two at columns 22 and 23, ENTER at column 44 like every
  // key.
  EXPECT_EQ(FIGURE_ROW.substr(21, 3), " 7)");
  EXPECT_EQ(FIGURE_ROW.find("ENTER"), 43u);
}

TEST(IntroScreen, Fractals2WritesTheFigureRowAsFixedText) {
  startExplorer({"", "x"}, true);
  expectIntroScreen(DEFAULT_TEXT_COLOUR, 4, true);
  // find counts from 0, so 43 is column 44: the fixed text has one space less before the 7 and one
  // more before ENTER.
  EXPECT_EQ(FIGURE_ROW_FIXED.find("ENTER"), 43u);
}

TEST(IntroScreen, ChangesNoSettingAndLeavesTheDefaults) {
  startExplorer({"", "", "x"});
  EXPECT_EQ(state.settings.FIG, 6);
  EXPECT_EQ(state.settings.NIV, 6);
  EXPECT_EQ(state.settings.CONTR, 0.5f);
  EXPECT_EQ(state.settings.SCALE, 1);
  EXPECT_EQ(state.settings.INFO, 0);
}

TEST(IntroPrompt, AlternatesRedAndGreenEveryHalfSecond) {
  // With the clock stepping 0.125 s per reading, one showing of the prompt takes its own
  // reading and four during the wait: the fourth is the first to be half a second on.
  const struct {
    // How many times the prompt is shown before the key arrives. An odd number ends on red (4), an
    // even one on green (10).
    int emptyReads;
    int lastColour;
  } cases[] = {{1, 4}, {2, 10}, {3, 4}, {4, 10}, {7, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.emptyReads) + " empty reads");
    std::vector<std::string_view> keys(c.emptyReads, "");
    state = Explorer{};
    headlessReset();
    headlessSetClock(1000, 0.125);
    // Start-up is written out here because startExplorer takes an initializer list, whose length
    // cannot be chosen at run time.
    for (std::string_view key : keys) headlessScriptKey(key);
    headlessScriptKey("x");
    startUp();
    expectIntroScreen(DEFAULT_TEXT_COLOUR, c.lastColour);
    EXPECT_EQ(screenState.textColour, c.lastColour);
    // The prompt stands in row 25, and the cursor has moved on to the start of the next row.
    EXPECT_EQ(screenState.cursorRow, 26);
    EXPECT_EQ(screenState.cursorColumn, 1);
    // Five readings of 0.125 s make 0.625 s per prompt, so after two empty reads the clock stands
    // at 1001.25.
    EXPECT_EQ(secondsSinceMidnight(), 1000 + 0.625 * c.emptyReads)
        << "the clock was read five times per prompt";
  }
}

TEST(IntroPrompt, AKeyWaitingAtEntryClosesTheScreenBeforeAnyPrompt) {
  startExplorer({"x"});
  expectIntroScreen(DEFAULT_TEXT_COLOUR, 0);
  // With no prompt written, the colour is still that of the tip and the cursor stands just below
  // it, in row 24.
  EXPECT_EQ(screenState.textColour, 11);
  EXPECT_EQ(screenState.cursorRow, 24);
  EXPECT_EQ(screenState.cursorColumn, 1);
  EXPECT_EQ(secondsSinceMidnight(), 1000) << "the clock was not read";
}

TEST(IntroPrompt, TheWaitEndsWhenTheClockPassesMidnight) {
  // Seconds since midnight start again at 0: the half-second wait must not last a day.
  for (double clock : {86399.9, 86399.7, 86399.55}) {
    SCOPED_TRACE("prompt at " + std::to_string(clock));
    startExplorer({"", "x"}, false, clock, 0.1);
    expectIntroScreen(DEFAULT_TEXT_COLOUR, 4);
    EXPECT_LT(secondsSinceMidnight(), 1) << "closed soon after midnight";
  }
}

TEST(IntroPrompt, ClosingKeysAreConsumedWhole) {
  const std::string keys[] = {" ", ENTER, UP, LEFT, ESCAPE, "i"};
  for (const std::string& key : keys) {
    // The arrow keys all start with the same zero byte, so the last byte is the one that tells
    // them apart.
    SCOPED_TRACE("closed with key " + std::to_string(static_cast<unsigned char>(key.back())));
    EXPECT_NO_THROW(startExplorer({"", key}));
    EXPECT_EQ(state.settings.NIV, 6);
    EXPECT_EQ(state.settings.CONTR, 0.5f);
    EXPECT_EQ(state.settings.FIG, 6);
    EXPECT_EQ(state.settings.INFO, 0);
    // The next key the commands see is the next one typed, not a part of the closing key.
    press(DOWN);
    EXPECT_EQ(state.settings.NIV, 5);
    EXPECT_EQ(headlessScriptLeft(), 0u);
  }
}

TEST(IntroAfterEscape, TopRowsTakeTheTextColourSetLast) {
  const struct {
    const char* label;
    // Decides the colour that start-up leaves behind: 4 after one empty read, 10 after two, and
    // 11, that of the tip, when no prompt appears.
    std::vector<std::string_view> introKeys;
    bool infoLine;
    int topColour;
  } cases[] = {
      {"info line written since the intro", {"", "x"}, true, 11},
      {"intro left with the red prompt", {"", "x"}, false, 4},
      {"intro left with the green prompt", {"", "", "x"}, false, 10},
      {"intro closed before any prompt", {"x"}, false, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    state = Explorer{};
    headlessReset();
    headlessSetClock(1000, 0.125);
    for (std::string_view key : c.introKeys) headlessScriptKey(key);
    startUp();
    // INFO has to be on before the picture is drawn, because the info line is written with the
    // picture. Its last row is in colour 11, which then becomes the colour of the top rows.
    if (c.infoLine) press("i");
    drawPicture();
    // ESCAPE, and a key already waiting when the intro is shown.
    headlessScript({ESCAPE, "x"});
    // One command uses both keys: ESCAPE opens the intro, and the key already waiting closes it
    // before a prompt.
    readKeyCommand();
    EXPECT_EQ(headlessScriptLeft(), 0u);
    expectIntroScreen(c.topColour, 0);
    EXPECT_EQ(state.settings.INFO, c.infoLine ? 1 : 0) << "the intro changes no setting";
  }
}

TEST(IntroAfterEscape, TheFirstPromptIsRedOnEveryEntry) {
  // Whichever colour the start-up intro was left with, the next one starts red again.
  for (int emptyReads : {1, 2}) {
    SCOPED_TRACE(std::to_string(emptyReads) + " empty reads at start-up");
    state = Explorer{};
    headlessReset();
    headlessSetClock(1000, 0.125);
    for (int i = 0; i < emptyReads; ++i) headlessScriptKey("");
    headlessScriptKey("x");
    startUp();
    // One empty read leaves the red prompt's colour, two the green one's.
    const int leftWith = emptyReads == 1 ? 4 : 10;
    ASSERT_EQ(screenState.textColour, leftWith);
    drawPicture();
    headlessScript({ESCAPE, "", "x"});
    readKeyCommand();
    // The two colours are independent: the top rows inherit whatever was left, while the prompt
    // starts at 4 in both cases.
    expectIntroScreen(leftWith, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// The info line

std::string infoRow(const std::string& niv, const std::string& fig, const std::string& contr,
                    const std::string& scale) {
  // The values are inserted as given, so the caller supplies the padding: NIV is two wide (" 6"),
  // which keeps the row at 73 characters.
  return "*NIV: " + niv + "   *FIG: " + fig + "   *CONTR: " + contr + "   *SCALE: " + scale +
         "   *menu=ESC   *end=SPACE";
}

TEST(InfoLine, DefaultSettingsAfterPressingI) {
  startExplorer({"x"});
  // Switches INFO from 0 to 1; the line itself appears only with the next picture.
  press("i");
  drawPicture();
  expectRow(27, {{1, 12, "*HOEK3   90\xF8"}, {64, 10, "*HOEK1  -90\xF8"}});
  const std::string row28 = infoRow(" 6", "6", "0.50", "1.00");
  ASSERT_EQ(row28.size(), 73u);
  EXPECT_EQ(row28, "*NIV:  6   *FIG: 6   *CONTR: 0.50   *SCALE: 1.00   *menu=ESC   *end=SPACE");
  expectRow(28, {{1, 11, row28}});
  for (int row : {1, 2, 26, 29, 30}) expectEmptyRow(row);
  EXPECT_EQ(screenState.textColour, 11);
  // Writing row 28 ends with a new line, so the cursor waits at the start of row 29.
  EXPECT_EQ(screenState.cursorRow, 29);
  EXPECT_EQ(screenState.cursorColumn, 1);
}

TEST(InfoLine, ValuesAtTheEndsOfTheirRanges) {
  const struct {
    const char* label;
    // Keys with their number of presses, counted from the defaults. HOEK1 goes from -90 to -360 in
    // 27 steps of 10, and FIG from 6 to 3 in five presses by way of 7, 0, 1 and 2. Nine steps from
    // -90 stop just below 0, which is why that row expects -0.
    std::vector<std::pair<std::string, int>> presses;
    std::string hoek3, hoek1, row28;
  } cases[] = {
      {"defaults", {}, "*HOEK3   90\xF8", "*HOEK1  -90\xF8", infoRow(" 6", "6", "0.50", "1.00")},
      {"HOEK1 just below 0",
       {{"1", 9}},
       "*HOEK3   90\xF8",
       "*HOEK1   -0\xF8",
       infoRow(" 6", "6", "0.50", "1.00")},
      {"HOEK3 just above 0",
       {{"5", 9}},
       "*HOEK3    0\xF8",
       "*HOEK1  -90\xF8",
       infoRow(" 6", "6", "0.50", "1.00")},
      {"HOEK1 and HOEK3 at their ends",
       {{"3", 27}, {"2", 27}},
       "*HOEK3  360\xF8",
       "*HOEK1 -360\xF8",
       infoRow(" 6", "6", "0.50", "1.00")},
      {"NIV 15",
       {{UP, 9}},
       "*HOEK3   90\xF8",
       "*HOEK1  -90\xF8",
       infoRow("15", "6", "0.50", "1.00")},
      {"NIV 1",
       {{DOWN, 5}},
       "*HOEK3   90\xF8",
       "*HOEK1  -90\xF8",
       infoRow(" 1", "6", "0.50", "1.00")},
      {"FIG 0",
       {{ENTER, 2}},
       "*HOEK3   90\xF8",
       "*HOEK1  -90\xF8",
       infoRow(" 6", "0", "0.50", "1.00")},
      {"CONTR and SCALE at the bottom",
       {{LEFT, 5}, {"-", 5}},
       "*HOEK3   90\xF8",
       "*HOEK1  -90\xF8",
       infoRow(" 6", "6", "0.25", "0.50")},
      {"CONTR and SCALE at the top",
       {{RIGHT, 10}, {"+", 10}},
       "*HOEK3   90\xF8",
       "*HOEK1  -90\xF8",
       infoRow(" 6", "6", "1.00", "2.00")},
      {"the tip of the intro",
       {{"2", 3}, {"3", 3}, {ENTER, 5}, {"+", 5}},
       "*HOEK3  120\xF8",
       "*HOEK1 -120\xF8",
       infoRow(" 6", "3", "0.50", "1.50")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts afresh, so its presses do not add to those of the case before.
    startExplorer({"x"});
    for (const auto& [key, times] : c.presses) press(key, times);
    // Needed before showInfoLine is called, which writes nothing while INFO is 0.
    press("i");
    // The rows alone, without a picture: a tree of NIV 15 would take long to draw.
    clearScreen();
    showInfoLine();
    ASSERT_EQ(c.row28.size(), 73u);
    expectRow(27, {{1, 12, c.hoek3}, {64, 10, c.hoek1}});
    expectRow(28, {{1, 11, c.row28}});
    expectEmptyRow(29);
    expectEmptyRow(30);
  }
}

TEST(InfoLine, AnglesTakeTheColoursOfTheirBranches) {
  startExplorer({"x"});
  press("i");
  // Values other than the start-up colours 12 and 10, so a colour fixed in the code would show.
  state.branchTable.colour[3] = 9;
  state.branchTable.colour[1] = 13;
  clearScreen();
  showInfoLine();
  expectRow(27, {{1, 9, "*HOEK3   90\xF8"}, {64, 13, "*HOEK1  -90\xF8"}});
}

TEST(InfoLine, NothingIsWrittenWithInfoZero) {
  startExplorer({"x"});
  // Two presses switch INFO on and off again. The second round goes on in the same explorer, where
  // the first left INFO at 0.
  for (int presses : {0, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " presses of i");
    press("i", presses);
    ASSERT_EQ(state.settings.INFO, 0);
    drawPicture();
    // Covers the whole grid, so this also shows that no text of the intro survives the picture.
    for (int row = 1; row <= TEXT_ROWS; ++row) expectEmptyRow(row);
  }
}

TEST(InfoLine, SpaceEndsTheProgramAlsoWhileTheInfoLineIsShown) {
  startExplorer({"x"});
  headlessScript({"i", " "});
  try {
    // The cycle is left by an exception: ProgramEnded carries the exit status, while ScriptEnded
    // means the keys ran out before the space bar took effect.
    mainCycle();
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
    // The info line is still complete in the text grid at the moment the program ends.
    expectRow(28, {{1, 11, infoRow(" 6", "6", "0.50", "1.00")}});
    return;
  } catch (const ScriptEnded&) {
  }
  // Reached when the script ran out or mainCycle simply returned; only ProgramEnded leaves the
  // test earlier.
  ADD_FAILURE() << "the space bar did not end the program";
}

}  // namespace
