// screen.h - the display, keyboard and clock services the explorer calls.
//
// A 640 x 480 picture of palette indices 0..15 with an 80 x 30 grid of 8 x 16 text cells over
// it, drawn in logical window coordinates; a keyboard read that never waits; a clock; the end of
// the program. Everything here works on one in-memory frame; a backend (SDL for the real window,
// headless for tests) shows it, feeds keys and tells the time.
// Depends on the standard library only.
#pragma once

#include <cmath>
#include <cstdint>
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

// Drawing with pixels decided by the caller. A caller that computes many coordinates
// approximately (a value q near (u - low) * scale, within a known slack of it, where u is the
// float coordinate the logical operation would get: u = x for columns, u = -y for rows) can have
// the pixels decided without mapping each float, and draw with them. Each pixel operation is one
// drawing operation, and draws exactly what the logical operation does with coordinates that map
// to these pixels.
struct PixelAxis {
  double low, scale;
};
struct PixelMapping {
  PixelAxis column, row;
};
// The mapping of the current window; false where the screen does not draw pixels itself (then
// every figure is to be drawn with the logical operations).
bool pixelMapping(PixelMapping& mapping);
// The pixel of every float u whose real (u - low) * scale lies within slack of q, when they all
// map to one pixel; false when they may not (or q is too far off the screen to tell). The exact
// mapping, evaluated in long double, lies within 1e-6 of the real value below 2^27 pixels: a q
// further than that from a half decides the pixel.
inline constexpr double MAPPING_ERROR = 1e-6;
inline bool pixelNear(double q, double slack, std::int64_t& pixel) {
  if (!(std::fabs(q) < 0x1p27)) return false;
  const std::int64_t whole = std::lrint(q);
  if (!(std::fabs(q - static_cast<double>(whole)) < 0.5 - MAPPING_ERROR - slack)) return false;
  pixel = whole;
  return true;
}
// The column and the row the drawing operations map x and y to (held within +-2^28).
std::int64_t pixelColumn(float x);
std::int64_t pixelRow(float y);
// Whether every pixel of the rectangle (c1..c2, r1..r2) that lies on the screen has this colour
// in what the calling thread draws into.
bool pixelsAre(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
// The pixel radius drawCircle gives a circle of logical radius r.
std::int64_t circlePixelRadius(float r);
void drawPixelLine(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
void drawPixelBox(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour);
void drawPixelCircle(std::int64_t c, std::int64_t r, std::int64_t radius, int colour);
void plotPixel(std::int64_t c, std::int64_t r, int colour);
// `operations` drawing operations whose figures lie wholly in pixel (c, r): it is set once.
void drawPixelDot(std::int64_t c, std::int64_t r, int colour, int operations);
// `operations` drawing operations that set no pixel: figures wholly off the screen, or figures
// that repeat, in the same colour, figures drawn just before.
void skipDrawingOperations(int operations);

// A second thread may draw the later part of a picture into an overlay, which is then merged
// over the frame: every overlay pixel that was drawn replaces the frame's, so the frame is the
// same as if one thread had drawn everything in order.
// beginOverlay: the calling thread draws into the (cleared) overlay from now on.
void beginOverlay();
// endOverlay: the calling thread draws into the frame again.
void endOverlay();
// mergeOverlay: once the overlay's thread is done, its drawn pixels replace the frame's.
void mergeOverlay();

// The next key typed, or an empty string: one code page 437 byte for an ordinary key, or
// character 0 and the scan-code character for an extended key. Never waits for a key; when none
// is there it gives the processor away for about a millisecond. The view stays valid until the
// next call.
std::string_view readKey();
// Local time in seconds since midnight, finer than 0.06 s.
float secondsSinceMidnight();
// Ends the program at once with exit status 0.
[[noreturn]] void endProgram();
