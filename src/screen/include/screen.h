// SPDX-License-Identifier: GPL-2.0-only
// screen.h - the display, keyboard and clock services the explorer calls.
//
// A 640 x 480 picture of palette indices 0..15 with an 80 x 30 grid of 8 x 16 text cells over
// it, drawn in logical window coordinates; a keyboard read that never waits; a clock; the end of
// the program. Everything here works on one in-memory frame; a backend (SDL for the real window,
// headless for tests) shows it, feeds keys and tells the time.
// Depends on the standard library only.
#pragma once

#include <initializer_list>
#include <string_view>

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 30;
inline constexpr int CELL_WIDTH = 8;
inline constexpr int CELL_HEIGHT = 16;
inline constexpr int DEFAULT_TEXT_COLOUR = 15;

// locateCursor: pass KEEP for a row or column that stays as it is.
inline constexpr int KEEP = 0;

// Opens the 640 x 480, 16-colour screen: cleared to colour 0, text colour 15, cursor at 1, 1.
void setGraphicsMode();
// Sets the logical window; it holds until set again, across clearScreen too.
void setWindow(float x1, float y1, float x2, float y2);
// Clears picture and text; the cursor goes to row 1, column 1.
void clearScreen();
// Colour of text written afterwards.
void setTextColour(int colour);
// Moves the text cursor (rows 1..30, columns 1..80); KEEP keeps that coordinate.
void locateCursor(int row, int column);
// Writes code page 437 text at the cursor, then moves to column 1 of the next row.
void printLine(std::string_view text);
// Writes a picture format ("##", "#.##", ...) with the values in its fields; ends the line when
// endLine is true.
void printFormatted(std::string_view format, std::initializer_list<float> values, bool endLine);

// Drawing in logical coordinates, clipped at the screen edge; each pixel set is replaced.
void drawLine(float x1, float y1, float x2, float y2, int colour);
void drawBox(float x1, float y1, float x2, float y2, int colour);
void drawCircle(float x, float y, float r, int colour);
void plotPoint(float x, float y, int colour);

// The next key typed, or an empty string: one code page 437 byte for an ordinary key, or
// character 0 and the scan-code character for an extended key. Never waits for a key; when none
// is there it waits for events (up to about 10 ms; any event ends the wait at once). The view stays
// valid until the next call.
std::string_view readKey();
// Local time in seconds since midnight, finer than 0.06 s.
float secondsSinceMidnight();
// Ends the program at once with exit status 0.
[[noreturn]] void endProgram();
