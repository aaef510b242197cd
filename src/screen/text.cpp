// SPDX-License-Identifier: GPL-2.0-only
// text.cpp - the 80 x 30 text grid: cursor, colour, glyphs and picture formats.
//
// Text goes into the frame as 8 x 16 glyphs in the text colour on a black cell. Nothing is
// written past column 80 or row 30: such text is cut, and the cursor stays where it ran out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "scaled_frame.h"

const std::uint8_t FONT_8X16[256][CELL_HEIGHT] = {
#include "font_8x16.inc"
};

void drawGlyph(int row, int column, unsigned char character, int colour) {
  if (row < 1 || row > TEXT_ROWS || column < 1 || column > TEXT_COLUMNS) return;
  forgetRepeats();
  screenState.text[row - 1][column - 1] = {character, static_cast<unsigned char>(colour)};
  ++screenState.frameVersion;
  const std::uint8_t* glyph = FONT_8X16[character];
  for (int y = 0; y < CELL_HEIGHT; ++y) {
    std::uint8_t* line = &screenState.pixel[(row - 1) * CELL_HEIGHT + y][(column - 1) * CELL_WIDTH];
    for (int x = 0; x < CELL_WIDTH; ++x)
      line[x] = (glyph[y] & (0x80 >> x)) ? static_cast<std::uint8_t>(colour) : 0;
  }
  if (scaledFrameOn) [[unlikely]]
    scaledGlyph(row, column, glyph, colour);
}

namespace {

void writeText(std::string_view text) {
  ScreenState& s = screenState;
  for (unsigned char ch : text) {
    drawGlyph(s.cursorRow, s.cursorColumn, ch, s.textColour);
    if (s.cursorColumn <= TEXT_COLUMNS) ++s.cursorColumn;
  }
}

void endLine() {
  ScreenState& s = screenState;
  if (s.cursorRow <= TEXT_ROWS) ++s.cursorRow;
  s.cursorColumn = 1;
}

// Longest text one printFormatted call can produce; the screen is 80 columns wide, so anything
// longer is cut anyway.
constexpr std::size_t FORMAT_BUFFER = 256;
// A float's exact decimal expansion ends within 149 decimals.
constexpr int EXACT_DECIMALS = 150;

struct Output {
  char text[FORMAT_BUFFER];
  std::size_t length = 0;
  void put(char c) {
    if (length < FORMAT_BUFFER) text[length++] = c;
  }
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
};

bool fieldStartsAt(std::string_view format, std::size_t i) {
  return format[i] == '#' || (format[i] == '.' && i + 1 < format.size() && format[i + 1] == '#');
}

// A value in a field of `before` positions before the point and `decimals` after it: rounded
// to the decimals (a half away from zero), right-aligned, the minus sign inside the field, a 0
// before the point when a position is free, and a leading % when the value does not fit.
void formatValue(Output& out, float value, int before, int decimals, bool point) {
  if (!std::isfinite(value)) {  // fits no field
    out.put('%');
    if (std::isnan(value)) {
      out.put("nan", 3);
    } else {
      if (value < 0) out.put('-');
      out.put("inf", 3);
    }
    return;
  }
  // Fraction digits past the end of the output buffer can never be shown.
  decimals = std::min(decimals, static_cast<int>(FORMAT_BUFFER));
  const bool negative = value < 0;
  // The exact decimal expansion of the float (at most 39 whole digits and 149 decimals), rounded
  // by hand so that a half goes away from zero and no digit comes from rounding error.
  char exact[48 + EXACT_DECIMALS];
  std::snprintf(exact, sizeof exact, "%.*f", EXACT_DECIMALS, std::fabs(static_cast<double>(value)));
  const char* dot = std::strchr(exact, '.');
  auto fractionDigit = [&](int k) { return k < EXACT_DECIMALS ? dot[1 + k] : '0'; };
  // A spare leading 0 takes the carry, then the whole digits and `decimals` fraction digits.
  char digits[1 + sizeof exact + FORMAT_BUFFER];
  int length = 0;
  digits[length++] = '0';
  for (const char* d = exact; d < dot; ++d) digits[length++] = *d;
  for (int k = 0; k < decimals; ++k) digits[length++] = fractionDigit(k);
  if (fractionDigit(decimals) >= '5') {
    int i = length - 1;
    while (digits[i] == '9') digits[i--] = '0';
    ++digits[i];
  }
  const int wholeLength = length - decimals;
  int wholeStart = 0;
  while (wholeStart < wholeLength && digits[wholeStart] == '0') ++wholeStart;
  const int wholeDigits = wholeLength - wholeStart;
  // A whole number always shows a digit; after the sign comes a 0 before the point when there
  // is room for it (or when the value is too wide anyway and is written in full).
  int needed = (negative ? 1 : 0) + std::max(wholeDigits, point ? 0 : 1);
  const bool tooWide = needed > before;
  const bool leadingZero = wholeDigits == 0 && (!point || tooWide || needed < before);
  if (leadingZero && point) ++needed;
  if (tooWide) {
    out.put('%');
  } else {
    for (int i = needed; i < before; ++i) out.put(' ');
  }
  if (negative) out.put('-');
  if (leadingZero) out.put('0');
  out.put(digits + wholeStart, wholeDigits);
  if (point) {
    out.put('.');
    out.put(digits + wholeLength, decimals);
  }
}

}  // namespace

void setTextColour(int colour) {
  screenState.textColour = colour;
}

void locateCursor(int row, int column) {
  ScreenState& s = screenState;
  if (row != KEEP) s.cursorRow = std::clamp(row, 1, TEXT_ROWS);
  if (column != KEEP) s.cursorColumn = std::clamp(column, 1, TEXT_COLUMNS);
}

void printLine(std::string_view text) {
  writeText(text);
  endLine();
}

void printFormatted(std::string_view format, std::initializer_list<float> values, bool endOfLine) {
  Output out;
  const float* value = values.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    if (!fieldStartsAt(format, i)) {
      out.put(format[i++]);
      continue;
    }
    if (value == values.end()) break;  // no value left for this field: stop before it
    int before = 0, decimals = 0;
    bool point = false;
    while (i < format.size()) {
      if (format[i] == '#') {
        ++(point ? decimals : before);
      } else if (format[i] == '.' && !point && i + 1 < format.size() && format[i + 1] == '#') {
        point = true;
      } else {
        break;
      }
      ++i;
    }
    formatValue(out, *value++, before, decimals, point);
  }
  writeText({out.text, out.length});
  if (endOfLine) endLine();
}
