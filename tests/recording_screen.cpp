// SPDX-License-Identifier: GPL-2.0-only
// recording_screen.cpp - a fake of every screen service that records the calls made to it.
//
// Linked instead of the real screen so that a test sees exactly what the explorer asks for:
// each call becomes {name, numeric arguments, text}. Keys come from a queue the test fills, the
// clock advances one second per reading (so every wait ends), and endProgram throws. Nothing
// here knows about the explorer.
#include "recording_screen.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"
#include "screen_pixels.h"

std::vector<ScreenCall> screenCalls;
bool screenRecording = true;
long drawingCallCount = 0;
void (*drawingHook)() = nullptr;
std::deque<std::string> fakeKeys;
double fakeClock = 0;

// Clears what one test leaves behind for the next. It also empties fakeKeys and sets the clock to
// 0, so a test must queue its keys, set fakeClock and install its hook after this call, not
// before. lastKey is left alone.
void resetRecordingScreen() {
  screenCalls.clear();
  screenRecording = true;
  drawingCallCount = 0;
  drawingHook = nullptr;
  fakeKeys.clear();
  fakeClock = 0;
}

namespace {

// Arguments are kept as float, so a whole number above 16777216 may be rounded in the record. The
// text is copied into a string, because the caller's view may not outlive the call.
void record(const char* name, std::initializer_list<float> args, std::string_view text = {}) {
  if (screenRecording) screenCalls.push_back({name, std::vector<float>(args), std::string(text)});
}

// The order matters to a hook: by the time it runs, the count includes the current operation and,
// while recording is on, screenCalls.back() is that operation. With recording off the count still
// rises and the hook still runs.
void recordDrawing(const char* name, std::initializer_list<float> args) {
  ++drawingCallCount;
  record(name, args);
  if (drawingHook) drawingHook();
}

// Owns the characters behind the view that readKey returns, since the queue entry itself is
// destroyed by pop_front.
std::string lastKey;

}  // namespace

void setGraphicsMode() {
  record("setGraphicsMode", {});
}
void setWindow(float x1, float y1, float x2, float y2) {
  record("setWindow", {x1, y1, x2, y2});
}
void clearScreen() {
  record("clearScreen", {});
}
void setTextColour(int colour) {
  record("setTextColour", {static_cast<float>(colour)});
}
void locateCursor(int row, int column) {
  record("locateCursor", {static_cast<float>(row), static_cast<float>(column)});
}
void printLine(std::string_view text) {
  record("printLine", {}, text);
}
// The format is stored unexpanded, and endLine follows the values as 1 or 0: values {7, 2} with
// endLine true are recorded as {7, 2, 1}. The entry is pushed here directly because record takes
// only an initializer_list, which cannot be extended.
void printFormatted(std::string_view format, std::initializer_list<float> values, bool endLine) {
  std::vector<float> args(values);
  args.push_back(endLine ? 1.0f : 0.0f);
  if (screenRecording) screenCalls.push_back({"printFormatted", args, std::string(format)});
}

void drawLine(float x1, float y1, float x2, float y2, int colour) {
  recordDrawing("drawLine", {x1, y1, x2, y2, static_cast<float>(colour)});
}
void drawBox(float x1, float y1, float x2, float y2, int colour) {
  recordDrawing("drawBox", {x1, y1, x2, y2, static_cast<float>(colour)});
}
void drawCircle(float x, float y, float r, int colour) {
  recordDrawing("drawCircle", {x, y, r, static_cast<float>(colour)});
}
void plotPoint(float x, float y, int colour) {
  recordDrawing("plotPoint", {x, y, static_cast<float>(colour)});
}

// This screen draws no pixels: the explorer gets no mapping and draws everything with the
// logical operations, so every figure is recorded. The pixel operations are recorded as such.
bool pixelMapping(PixelMapping&) {
  return false;
}
std::int64_t pixelColumn(float) {
  return 0;
}
std::int64_t pixelRow(float) {
  return 0;
}
bool pixelsAre(std::int64_t, std::int64_t, std::int64_t, std::int64_t, int) {
  return false;
}
std::int64_t circlePixelRadius(float) {
  return 0;
}
void drawPixelLine(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour) {
  recordDrawing("drawPixelLine",
                {static_cast<float>(c1), static_cast<float>(r1), static_cast<float>(c2),
                 static_cast<float>(r2), static_cast<float>(colour)});
}
void drawPixelBox(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2, int colour) {
  recordDrawing("drawPixelBox",
                {static_cast<float>(c1), static_cast<float>(r1), static_cast<float>(c2),
                 static_cast<float>(r2), static_cast<float>(colour)});
}
void drawPixelCircle(std::int64_t c, std::int64_t r, std::int64_t radius, int colour) {
  recordDrawing("drawPixelCircle", {static_cast<float>(c), static_cast<float>(r),
                                    static_cast<float>(radius), static_cast<float>(colour)});
}
// However many operations it stands for, this raises drawingCallCount by one; the number is only
// recorded, as the last argument.
void drawPixelDot(std::int64_t c, std::int64_t r, int colour, int operations) {
  recordDrawing("drawPixelDot", {static_cast<float>(c), static_cast<float>(r),
                                 static_cast<float>(colour), static_cast<float>(operations)});
}
// Goes through record, not recordDrawing: skipped operations neither raise drawingCallCount nor
// call the hook.
void skipDrawingOperations(int operations) {
  record("skipDrawingOperations", {static_cast<float>(operations)});
}
void stampLine(PixelStamp&, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void stampBox(PixelStamp&, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
// The stamp's contents are not recorded, only its place, colour and operations.
void drawPixelStamp(std::int64_t left, std::int64_t top, const PixelStamp&, int colour,
                    int operations) {
  recordDrawing("drawPixelStamp", {static_cast<float>(left), static_cast<float>(top),
                                   static_cast<float>(colour), static_cast<float>(operations)});
}
void plotPixel(std::int64_t c, std::int64_t r, int colour) {
  recordDrawing("plotPixel",
                {static_cast<float>(c), static_cast<float>(r), static_cast<float>(colour)});
}
// Each entry packs a pixel as row * SCREEN_WIDTH + column, so SCREEN_WIDTH + 3 is column 3 of row
// 1. With count 3 and operations 5, three plotPixel calls are recorded, then skipDrawingOperations
// with 2; that last call is recorded even when the difference is 0.
void plotPixels(const std::uint32_t* at, int count, int colour, int operations) {
  for (int i = 0; i < count; ++i) plotPixel(at[i] % SCREEN_WIDTH, at[i] / SCREEN_WIDTH, colour);
  skipDrawingOperations(operations - count);
}

// The walk's second thread is kept off with this screen; its overlay is never used.
void beginOverlay() {
  record("beginOverlay", {});
}
void endOverlay() {
  record("endOverlay", {});
}
void mergeOverlay() {
  record("mergeOverlay", {});
}
// No underpainting: the walk draws forward, every figure through the recorded calls.
bool beginUnderpaint(int, int, int) {
  return false;
}
bool pixelsDecided(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  return false;
}
bool screenDecided() {
  return false;
}
bool pixelDecided(std::int64_t, std::int64_t) {
  return false;
}
// On -1 neither pointer is set, so a caller must test the result before reading through them.
int undecidedPixels(const std::int32_t*&, const std::int32_t*&) {
  return -1;
}
std::int64_t undecidedPixelCount(std::uint32_t&) {
  return -1;
}
int listUndecidedPixels(std::uint32_t*, int) {
  return -1;
}
// Marks the list as too short for the figure and leaves its count and entries as they were, so
// they must not be taken for the line's pixels.
void linePixelList(std::int64_t, std::int64_t, std::int64_t, std::int64_t, PixelList& list) {
  list.full = true;
}
void boxPixelList(std::int64_t, std::int64_t, std::int64_t, std::int64_t, PixelList& list) {
  list.full = true;
}
void circlePixelList(std::int64_t, std::int64_t, std::int64_t, PixelList& list) {
  list.full = true;
}
void discardOverlay(int) {}
int balanceUnderpaintRows() {
  return SCREEN_HEIGHT / 2;
}
void shareUnderpaint() {}
void underpaintUnit(int) {}
void adoptDecisions() {}
// The range is inclusive at both ends and covers the whole screen.
void underpaintRows(std::int64_t& first, std::int64_t& last) {
  first = 0;
  last = SCREEN_HEIGHT - 1;
}

// An empty queue throws before anything is recorded, so the failed reading leaves no entry. An
// empty string in the queue is returned like any other entry. The returned view points into
// lastKey and holds only until the next successful readKey.
std::string_view readKey() {
  if (fakeKeys.empty()) throw FakeKeysEnded{};
  lastKey = fakeKeys.front();
  fakeKeys.pop_front();
  record("readKey", {}, lastKey);
  return lastKey;
}

// Returns the time before advancing it: after a reset the readings are 0, 1, 2. The clock does not
// wrap at midnight by itself; a test that wants that must set fakeClock back.
float secondsSinceMidnight() {
  const double now = fakeClock;
  fakeClock += 1;
  record("secondsSinceMidnight", {static_cast<float>(now)});
  return static_cast<float>(now);
}

// Recorded before the throw, so the call is in screenCalls when the test catches FakeProgramEnded.
// Control never returns to the caller.
void endProgram() {
  record("endProgram", {});
  throw FakeProgramEnded{};
}
