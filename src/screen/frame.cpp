// SPDX-License-Identifier: GPL-2.0-only
// frame.cpp - window mapping, clipping and rasterising into the 640 x 480 frame.
//
// A figure wholly off the screen is rejected by comparing its logical coordinates with the
// per-column and per-row thresholds before anything is mapped; a figure crossing the edge is
// mapped exactly and clipped in integers, pixel for pixel the same as drawing it whole.
#include "frame.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backend.h"
#include "scaled_frame.h"
#include "screen_pixels.h"

ScreenState screenState;

namespace {

using i64 = std::int64_t;

// To the nearest whole number, ties to even, as nearbyintl in the program's rounding mode (the
// default, never changed), inline: the same x87 rounding without the library call that keeps the
// inexact flag.
long double nearestWhole(long double v) {
  return std::rintl(v);
}

i64 clampPixel(long double v) {
  if (!(v <= static_cast<long double>(PIXEL_LIMIT))) return PIXEL_LIMIT;
  if (v < -static_cast<long double>(PIXEL_LIMIT)) return -PIXEL_LIMIT;
  return static_cast<i64>(v);
}

// Column as a function of the coordinate u, with u = x for columns and u = -y for rows (ymax - y
// is evaluated as ymax + (-y), which is the same long double operation).
i64 exactAxis(float u, float low, float high, long double pixels) {
  long double t =
      (static_cast<long double>(u) - low) * pixels / (static_cast<long double>(high) - low);
  return clampPixel(nearestWhole(t));
}

// Floats in order as integers, so that a binary search can run over every float.
std::int64_t floatKey(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  if (bits & 0x80000000u) return -static_cast<std::int64_t>(bits & 0x7fffffffu);
  return bits;
}

float keyFloat(std::int64_t key) {
  std::uint32_t bits =
      key < 0 ? (static_cast<std::uint32_t>(-key) | 0x80000000u) : static_cast<std::uint32_t>(key);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// thresholds[k] = smallest float u with pixel(u) >= k, k = 0..count, for a pixel function that
// never decreases as u grows.
template <typename Pixel>
void buildThresholds(float* thresholds, int count, Pixel pixel) {
  const std::int64_t lowest = floatKey(-FLT_MAX), highest = floatKey(FLT_MAX);
  for (int k = 0; k <= count; ++k) {
    std::int64_t lo = lowest, hi = highest;
    while (lo < hi) {
      std::int64_t mid = lo + (hi - lo) / 2;
      if (pixel(keyFloat(mid)) >= k)
        hi = mid;
      else
        lo = mid + 1;
    }
    thresholds[k] = keyFloat(lo);
  }
}

// Fast exact pixel of u through the thresholds; u must lie within [thresholds[0], thresholds[n]).
// The float estimate is never off by more than one, so one step either way corrects it.
inline int thresholdAxis(float u, const float* thresholds, int n, float low, float scale) {
  int k = static_cast<int>((u - low) * scale + 0.5f);
  k = std::clamp(k, 0, n - 1);
  return k - (u < thresholds[k] ? 1 : 0) + (u >= thresholds[k + 1] ? 1 : 0);
}

// Repeated figures. A deep tree draws the same figure (same pixels, same colour) over and over;
// drawing it again changes nothing as long as none of its pixels has changed colour since. The
// frame keeps, per tile of 32 x 32 pixels, the drawing operation that last changed a pixel's
// colour there, and per recorded large figure the operation that drew it and the tiles it
// covers: a repeat whose tiles have all been left alone since is skipped.
struct FigureKey {
  std::int32_t value[4];
  std::uint8_t kind, colour;  // kind 0 marks a free slot
  bool operator==(const FigureKey&) const = default;
};

struct FigureRecord {
  FigureKey key;
  std::uint32_t drawnAt;  // operation that last drew the whole figure; 0 before that
  std::int16_t tileLeft, tileTop, tileRight, tileBottom;
};

constexpr int OPEN_TILES_SEARCHED = 64;  // a region is tested by the list below this many
constexpr int OPEN_TILES_LISTED = std::max(OPEN_TILES_SEARCHED, UNDECIDED_LISTED);
constexpr int COLUMN_WORDS = (SCREEN_HEIGHT + 63) / 64;
constexpr int OPEN_COLUMN = 64;  // rows of tiles per column of openLeftOf, padded
static_assert(OPEN_COLUMN % 16 == 0 && OPEN_COLUMN >= SCREEN_HEIGHT / 8);
constexpr int TILE_SHIFT = 5;
constexpr int TILE_COLUMNS = SCREEN_WIDTH >> TILE_SHIFT, TILE_ROWS = SCREEN_HEIGHT >> TILE_SHIFT;
constexpr int FIGURE_RECORDS = 1 << 14;  // a power of two
constexpr int FIGURE_RECORDS_USED = FIGURE_RECORDS / 2;
constexpr i64 RECORDED_LINE_LENGTH = 12;  // shorter lines and smaller circles are not recorded
constexpr i64 RECORDED_CIRCLE_RADIUS = 3;

// Where one thread draws: the frame (the main thread) or the overlay (a second thread drawing
// the later part of a picture), each with its own record of repeated figures and line ends.
struct alignas(64) DrawTarget {
  std::uint8_t (*pixel)[SCREEN_WIDTH];
  bool presents;  // the main thread's drawing lets the backend present now and then
  int* opsUntilTick;
  std::uint32_t operation = 0;  // counts drawing operations since the frame was cleared
  std::uint32_t changedAt[TILE_ROWS][TILE_COLUMNS] = {};
  FigureRecord record[FIGURE_RECORDS] = {};
  int count = 0;
  bool active = false;  // some figure has been recorded since the frame was last cleared
  // The pixels of the last line's two ends, when on the screen: the lines of one figure share
  // their ends (a rhombus, a triangle, the branches from one parent). NaN marks an empty entry.
  float endX[2] = {NAN, NAN}, endY[2] = {NAN, NAN};
  int endColumn[2] = {}, endRow[2] = {};
  // Underpainting (an overlay drawn by a walk from its end backwards): only pixels not drawn yet
  // take a colour. Per tile of 8 x 8 pixels the pixels drawn, per row of tiles the tiles whose
  // every pixel is drawn. Where two threads share the picture by rows, each overlay takes the
  // rows firstRow..lastRow only: the others hold OUTSIDE and count as drawn.
  bool under = false;
  int firstRow = 0, lastRow = SCREEN_HEIGHT - 1;
  bool used = false;  // an overlay begun since the last merge
  // Sharing the rest of a backwards walk with the other overlay (shareUnderpaint): the pixels
  // decided are listed, with the unit of the walk now drawn.
  bool shared = false;
  std::uint16_t unit = 0;
  // Per tile, a bit per pixel drawn (bit 8 * row + column within the tile): a part of a tile is
  // told in one comparison, and its pixels left by their count.
  std::uint64_t tileBits[SCREEN_HEIGHT / 8][SCREEN_WIDTH / 8] = {};
  std::uint64_t fullTiles[SCREEN_HEIGHT / 8][2] = {};  // per row of tiles, a bit per full tile
  // Per tile column j (0 to SCREEN_WIDTH / 8) and row of tiles, the tiles not full left of
  // column j in that row: a rectangle of tiles holds one where the counts of the columns at its
  // two sides differ in one of its rows, told sixteen rows at a time.
  alignas(16) std::uint8_t openLeftOf[SCREEN_WIDTH / 8 + 1][OPEN_COLUMN] = {};
  // Per column of pixels, a bit per row whose pixel is drawn: a line down a column is told by
  // a few words.
  std::uint64_t columnDrawn[SCREEN_WIDTH][COLUMN_WORDS] = {};
  int fullTileCount = 0;
  // Once few tiles are left that are not full, where they are (tile row, tile column), as of
  // fullTileCount == openTilesAt (-1: not listed).
  std::int16_t openTile[OPEN_TILES_LISTED][2] = {};
  int openTileCount = 0;
  int openTilesAt = -1;
  // The pixels decided so far, and where those not decided were last listed (undecidedPixels):
  // undecidedCount of them (-1: too many), as of `decisions` == undecidedAt (-1: never).
  std::uint64_t decisions = 0;
  std::int32_t undecidedColumn[UNDECIDED_LISTED] = {}, undecidedRow[UNDECIDED_LISTED] = {};
  int undecidedCount = 0;
  std::int64_t undecidedAt = -1;
  // The pixels not decided are undecidedBase - decisions; the set of them has only shrunk while
  // `pixelSet` stays the same (it changes where rows change hands or the overlay begins again).
  std::int64_t undecidedBase = 0;
  std::uint32_t pixelSet = 0;
};

constexpr int TILES = (SCREEN_HEIGHT / 8) * (SCREEN_WIDTH / 8);
constexpr int TILE_ROWS_8 = SCREEN_HEIGHT / 8, TILE_COLUMNS_8 = SCREEN_WIDTH / 8;

// Whether tile row tr, tile column tc of an underpainted overlay is full.
inline bool tileFull(const DrawTarget& t, i64 tr, i64 tc) {
  return (t.fullTiles[tr][tc >> 6] >> (tc & 63) & 1) != 0;
}

// The counts of tiles not full, made again from the tiles' bits.
void countOpenTiles(DrawTarget& t) {
  for (int i = 0; i < TILE_ROWS_8; ++i) {
    int open = 0;
    for (int j = 0; j <= TILE_COLUMNS_8; ++j) {
      t.openLeftOf[j][i] = static_cast<std::uint8_t>(open);
      if (j < TILE_COLUMNS_8) open += static_cast<int>(!tileFull(t, i, j));
    }
  }
}

// Whether a tile within tile rows tr1..tr2 and columns tc1..tc2 is not full (tr1 <= tr2,
// tc1 <= tc2).
inline bool anyOpenTile(const DrawTarget& t, i64 tr1, i64 tc1, i64 tr2, i64 tc2) {
  const std::uint8_t *left = t.openLeftOf[tc1], *right = t.openLeftOf[tc2 + 1];
#if defined(__SSE2__)
  for (i64 v = tr1 >> 4; v <= tr2 >> 4; ++v) {
    const auto same = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(left + 16 * v)),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(right + 16 * v))))));
    // The rows of this sixteen within tr1..tr2.
    const i64 from = std::max(tr1, 16 * v) - 16 * v, to = std::min(tr2, 16 * v + 15) - 16 * v;
    const std::uint64_t rows = (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
    if ((~same & rows) != 0) return true;
  }
  return false;
#else
  for (i64 i = tr1; i <= tr2; ++i)
    if (left[i] != right[i]) return true;
  return false;
#endif
}

// Overlay pixels not drawn yet hold UNTOUCHED, those left to the other thread's rows OUTSIDE;
// neither is a palette index.
constexpr std::uint8_t UNTOUCHED = 0xFF;
constexpr std::uint8_t OUTSIDE = 0xFE;
std::uint8_t overlayPixel[2][SCREEN_HEIGHT][SCREEN_WIDTH];

alignas(64) int overlayOpsUntilTick = OPS_PER_TICK;
DrawTarget frameTarget{screenState.pixel, true, &screenState.opsUntilTick};
// Overlay 1 is drawn by a second thread; overlay 0 by the main thread when it underpaints.
DrawTarget overlayTargets[2] = {{overlayPixel[0], true, &screenState.opsUntilTick},
                                {overlayPixel[1], false, &overlayOpsUntilTick}};
DrawTarget& overlayTarget = overlayTargets[1];
// Where the two overlays share the rest of a backwards walk (shareUnderpaint), per overlay the
// pixels it has decided since, in the order decided (r * SCREEN_WIDTH + c; the count published
// for the other thread), and the unit of the walk that decided each.
struct SharedDecisions {
  std::uint32_t pixel[SCREEN_WIDTH * SCREEN_HEIGHT];
  std::uint16_t unit[SCREEN_HEIGHT][SCREEN_WIDTH];
  alignas(64) std::atomic<int> published{0};
  int adopted = 0;  // of the other overlay's, those taken over
};
SharedDecisions sharedDecisions[2];

void forgetLineEnds(DrawTarget& t) {
  for (int i = 0; i < 2; ++i) t.endX[i] = t.endY[i] = NAN;
}
constinit thread_local DrawTarget* target = &frameTarget;

void forget(DrawTarget& repeats) {
  repeats.operation = 0;
  if (!repeats.active) return;
  std::memset(repeats.changedAt, 0, sizeof repeats.changedAt);
  std::memset(repeats.record, 0, sizeof repeats.record);
  repeats.count = 0;
  repeats.active = false;
}

}  // namespace

void forgetRepeats() {
  forget(frameTarget);
}

namespace {

// A number for a new set of undecided pixels, never the same twice (nor 0) for either overlay.
std::uint32_t newPixelSet() {
  static std::atomic<std::uint32_t> last{0};
  std::uint32_t set = ++last;
  while (set == 0) set = ++last;
  return set;
}

void beginOverlayPart(int part, bool under) {
  DrawTarget& t = overlayTargets[part];
  std::memset(overlayPixel[part], UNTOUCHED, sizeof overlayPixel[part]);
  forget(t);
  forgetLineEnds(t);
  t.under = under;
  t.used = true;
  t.firstRow = 0;
  t.lastRow = SCREEN_HEIGHT - 1;
  if (under) {
    std::memset(t.tileBits, 0, sizeof t.tileBits);
    std::memset(t.fullTiles, 0, sizeof t.fullTiles);
    std::memset(t.columnDrawn, 0, sizeof t.columnDrawn);
    t.fullTileCount = 0;
    countOpenTiles(t);
    t.openTilesAt = t.undecidedAt = -1;
    t.undecidedBase = static_cast<std::int64_t>(t.decisions) + SCREEN_WIDTH * SCREEN_HEIGHT;
    t.pixelSet = newPixelSet();
  }
  target = &t;
}

}  // namespace

namespace {

// The count of full tiles from their bits once rows have changed hands; the list of open tiles
// is made again when next asked for.
void recountFullTiles(DrawTarget& t) {
  t.fullTileCount = 0;
  for (const auto& row : t.fullTiles)
    t.fullTileCount += std::popcount(row[0]) + std::popcount(row[1]);
  t.openTilesAt = t.undecidedAt = -1;
  countOpenTiles(t);
  std::int64_t undecided = 0;
  for (const auto& row : t.tileBits)
    for (const std::uint64_t drawn : row) undecided += 64 - std::popcount(drawn);
  t.undecidedBase = static_cast<std::int64_t>(t.decisions) + undecided;
  t.pixelSet = newPixelSet();
}

// The bits of rows from..to in word w of a column's bits.
constexpr std::uint64_t rowBits(i64 w, i64 from, i64 to) {
  const i64 first = std::max(from, w << 6) & 63, last = std::min(to, (w << 6) + 63) & 63;
  return (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << first);
}

// Whether every pixel of column c from row r1 to r2 is decided: by the column's bits.
inline bool columnDecided(const DrawTarget& t, i64 c, i64 r1, i64 r2) {
  const std::uint64_t* drawn = t.columnDrawn[c];
  for (i64 w = r1 >> 6; w <= r2 >> 6; ++w)
    if (const std::uint64_t bits = rowBits(w, r1, r2); (drawn[w] & bits) != bits) return false;
  return true;
}

// Rows from..to (whole rows of tiles) of a cleared underpainted overlay are left to the other
// thread: they hold OUTSIDE, and their tiles and pixels count as drawn.
void leaveRows(DrawTarget& t, int from, int to) {
  std::memset(t.pixel[from], OUTSIDE, sizeof t.pixel[0] * static_cast<std::size_t>(to - from + 1));
  for (int tr = from >> 3; tr <= to >> 3; ++tr) {
    std::memset(t.tileBits[tr], 0xFF, sizeof t.tileBits[tr]);
    t.fullTiles[tr][0] = ~std::uint64_t{0};
    t.fullTiles[tr][1] = (std::uint64_t{1} << (SCREEN_WIDTH / 8 - 64)) - 1;
  }
  for (int w = from >> 6; w <= to >> 6; ++w) {
    const std::uint64_t bits = rowBits(w, from, to);
    for (auto& column : t.columnDrawn) column[w] |= bits;
  }
  recountFullTiles(t);
}

}  // namespace

void beginOverlay() {
  beginOverlayPart(1, false);
}

bool beginUnderpaint(int part, int firstRow, int lastRow) {
  beginOverlayPart(part, true);
  DrawTarget& t = overlayTargets[part];
  if (firstRow > 0) leaveRows(t, 0, firstRow - 1);
  if (lastRow < SCREEN_HEIGHT - 1) leaveRows(t, lastRow + 1, SCREEN_HEIGHT - 1);
  t.firstRow = firstRow;
  t.lastRow = lastRow;
  return true;
}

namespace {

// The tiles of a row of tiles not wholly drawn.
int openTiles(const DrawTarget& t, int tr) {
  return SCREEN_WIDTH / 8 - std::popcount(t.fullTiles[tr][0]) - std::popcount(t.fullTiles[tr][1]);
}

// Rows from..to (whole rows of tiles) of overlay `from` go to overlay `to`: what was drawn there
// and the tile counts; in `from` they are left to the other thread.
void moveRows(DrawTarget& from, DrawTarget& to, int first, int last) {
  if (first > last) return;
  const std::size_t rows = static_cast<std::size_t>(last - first + 1);
  std::memcpy(to.pixel[first], from.pixel[first], sizeof to.pixel[0] * rows);
  std::memcpy(to.tileBits[first >> 3], from.tileBits[first >> 3], sizeof to.tileBits[0] * rows / 8);
  std::memcpy(to.fullTiles[first >> 3], from.fullTiles[first >> 3],
              sizeof to.fullTiles[0] * rows / 8);
  for (int w = first >> 6; w <= last >> 6; ++w) {
    const std::uint64_t bits = rowBits(w, first, last);
    for (int c = 0; c < SCREEN_WIDTH; ++c)
      to.columnDrawn[c][w] = (to.columnDrawn[c][w] & ~bits) | (from.columnDrawn[c][w] & bits);
  }
  leaveRows(from, first, last);
  recountFullTiles(to);
}

}  // namespace

int balanceUnderpaintRows() {
  DrawTarget& upper = overlayTargets[0];
  DrawTarget& lower = overlayTargets[1];
  const int split = lower.firstRow;
  int open[SCREEN_HEIGHT / 8];
  int total = 0;
  for (int tr = 0; tr < SCREEN_HEIGHT / 8; ++tr) {
    open[tr] = openTiles(8 * tr < split ? upper : lower, tr);
    total += open[tr];
  }
  // The first row of tiles above which at least half the open tiles lie, one row of tiles at
  // least on either side.
  int row = 1, above = open[0];
  while (row < SCREEN_HEIGHT / 8 - 1 && 2 * above < total) above += open[row++];
  row *= 8;
  if (row < split) moveRows(upper, lower, row, split - 1);
  if (row > split) moveRows(lower, upper, split, row - 1);
  upper.lastRow = row - 1;
  lower.firstRow = row;
  return row;
}

void shareUnderpaint() {
  DrawTarget& whole = overlayTargets[0];
  DrawTarget& copy = overlayTargets[1];
  moveRows(copy, whole, copy.firstRow, copy.lastRow);
  std::memcpy(copy.pixel, whole.pixel, sizeof overlayPixel[0]);
  std::memcpy(copy.tileBits, whole.tileBits, sizeof copy.tileBits);
  std::memcpy(copy.fullTiles, whole.fullTiles, sizeof copy.fullTiles);
  std::memcpy(copy.columnDrawn, whole.columnDrawn, sizeof copy.columnDrawn);
  recountFullTiles(copy);
  for (DrawTarget* t : {&whole, &copy}) {
    t->firstRow = 0;
    t->lastRow = SCREEN_HEIGHT - 1;
    t->shared = true;
    t->unit = 0;
  }
  for (SharedDecisions& d : sharedDecisions) {
    d.published.store(0, std::memory_order_relaxed);
    d.adopted = 0;
  }
}

void underpaintUnit(int unit) {
  target->unit = static_cast<std::uint16_t>(unit);
}

void underpaintRows(std::int64_t& first, std::int64_t& last) {
  first = target->firstRow;
  last = target->lastRow;
}

void endOverlay() {
  target = &frameTarget;
}

void mergeOverlay() {
  forgetRepeats();
  std::uint8_t* out = &screenState.pixel[0][0];
  const bool shared = overlayTargets[1].shared;
  for (int part = 0; part < (shared ? 1 : 2); ++part) {
    if (!overlayTargets[part].used) continue;
    const std::uint8_t* in = &overlayPixel[part][0][0];
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
      if (in[i] < OUTSIDE) out[i] = in[i];
  }
  if (shared) {
    // Overlay 0 is in; of the pixels overlay 1 decided since the two shared, those that overlay
    // 0 did not decide itself, or decided in a later unit (met later, so earlier in the walk).
    const SharedDecisions& other = sharedDecisions[1];
    const SharedDecisions& own = sharedDecisions[0];
    const int count = other.published.load(std::memory_order_relaxed);
    for (int n = 0; n < count; ++n) {
      const std::uint32_t at = other.pixel[n];
      const std::uint32_t r = at / SCREEN_WIDTH, c = at % SCREEN_WIDTH;
      if (overlayPixel[0][r][c] >= OUTSIDE || own.unit[r][c] > other.unit[r][c])
        out[at] = overlayPixel[1][r][c];
    }
  }
  for (DrawTarget& t : overlayTargets) t.used = t.shared = false;
  ++screenState.frameVersion;
}

namespace {

// Tile row tr, column tc has just become full: its bit, its count, and in its row the counts of
// open tiles left of every column right of it. Out of line: a picture fills each tile once.
[[gnu::noinline]] void tileNowFull(DrawTarget& t, i64 tr, i64 tc) {
  t.fullTiles[tr][tc >> 6] |= std::uint64_t{1} << (tc & 63);
  ++t.fullTileCount;
  for (i64 j = tc + 1; j <= TILE_COLUMNS_8; ++j) --t.openLeftOf[j][tr];
}

// The pixel of an underpainted overlay is decided (`value`: a colour, or OUTSIDE).
[[gnu::always_inline]] inline void markDecided(DrawTarget& t, i64 c, i64 r, int value) {
  t.pixel[r][c] = static_cast<std::uint8_t>(value);
  t.columnDrawn[c][r >> 6] |= std::uint64_t{1} << (r & 63);
  std::uint64_t& tile = t.tileBits[r >> 3][c >> 3];
  const std::uint64_t before = tile;
  tile |= std::uint64_t{1} << ((r & 7) << 3 | (c & 7));
  ++t.decisions;
  if (tile == ~std::uint64_t{0} && before != tile) [[unlikely]]
    tileNowFull(t, r >> 3, c >> 3);
}

// A pixel decided while the overlays share the walk: listed with its unit, and published.
[[gnu::noinline]] void listShared(DrawTarget& t, i64 c, i64 r) {
  SharedDecisions& d = sharedDecisions[&t - overlayTargets];
  d.unit[r][c] = t.unit;
  const int n = d.published.load(std::memory_order_relaxed);
  d.pixel[n] = static_cast<std::uint32_t>(r * SCREEN_WIDTH + c);
  d.published.store(n + 1, std::memory_order_release);
}

// The first figure to reach a pixel of an underpainted overlay decides it.
[[gnu::always_inline]] inline void decideHere(DrawTarget& t, i64 c, i64 r, int colour) {
  markDecided(t, c, r, colour);
  if (t.shared) [[unlikely]]
    listShared(t, c, r);
}

// Most figures reach pixels decided already: in the drawing code that serves the frame too,
// the deciding is kept out of line.
[[gnu::noinline]] void decidePixel(DrawTarget& t, i64 c, i64 r, int colour) {
  decideHere(t, c, r, colour);
}

inline void underpaintPixel(DrawTarget& t, i64 c, i64 r, int colour) {
  if (t.pixel[r][c] == UNTOUCHED) [[unlikely]]
    decidePixel(t, c, r, colour);
}

inline void setPixel(i64 c, i64 r, int colour) {
  DrawTarget& repeats = *target;
  if (repeats.under) [[unlikely]]
    return underpaintPixel(repeats, c, r, colour);
  std::uint8_t& pixel = repeats.pixel[r][c];
  if (repeats.active && pixel != colour)
    repeats.changedAt[r >> TILE_SHIFT][c >> TILE_SHIFT] = repeats.operation;
  pixel = static_cast<std::uint8_t>(colour);
}

// Whether no pixel of columns c1..c2 (on the screen, c1 <= c2) of a row holds the value v
// (`none`), or every one does (`all`): sixteen pixels at a time where the machine has SSE2.
template <bool ALL>
inline bool rowMatches(const std::uint8_t* row, i64 c1, i64 c2, std::uint8_t v) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(v));
  const auto equal = [&](i64 at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), want)));
  };
  const i64 width = c2 - c1 + 1;
  if (width < 16) {
    // One load of sixteen pixels that lies within the row and holds the span.
    const i64 at = std::min<i64>(c1, SCREEN_WIDTH - 16);
    const unsigned span = ((1u << width) - 1) << (c1 - at);
    const unsigned hits = equal(at) & span;
    return ALL ? hits == span : hits == 0;
  }
  for (i64 at = c1;; at += 16) {
    at = std::min(at, c2 - 15);  // the last load ends at c2
    const unsigned hits = equal(at);
    if (ALL ? hits != 0xFFFF : hits != 0) return false;
    if (at == c2 - 15) return true;
  }
#else
  for (i64 c = c1; c <= c2; ++c)
    if ((row[c] == v) != ALL) return false;
  return true;
#endif
}

// Whether every pixel of the part of a tile within the rectangle is decided.
bool tilePartDecided(const DrawTarget& t, i64 tr, i64 tc, i64 c1, i64 r1, i64 c2, i64 r2) {
  const i64 from = std::max(c1, tc << 3) & 7, to = std::min(c2, (tc << 3) + 7) & 7;
  const i64 top = std::max(r1, tr << 3) & 7, bottom = std::min(r2, (tr << 3) + 7) & 7;
  const std::uint64_t columns = (0xFFu >> (7 - to)) & (0xFFu << from) & 0xFFu;
  const std::uint64_t rows =
      (~std::uint64_t{0} >> (56 - 8 * bottom)) & (~std::uint64_t{0} << 8 * top);
  const std::uint64_t part = columns * 0x0101010101010101u & rows;
  return (t.tileBits[tr][tc] & part) == part;
}

// Whether every pixel of the rectangle (clipped to the screen) is decided in an underpainted
// overlay: the tiles wholly inside by their bits, those it covers in part pixel by pixel.
// The tiles that are not full, listed once there are at most OPEN_TILES_LISTED of them.
const DrawTarget& listOpenTiles(DrawTarget& t) {
  if (t.openTilesAt == t.fullTileCount) return t;
  t.openTileCount = 0;
  for (int tr = 0; tr < SCREEN_HEIGHT / 8; ++tr)
    for (int word = 0; word < 2; ++word) {
      const int columns = std::min(64, SCREEN_WIDTH / 8 - word * 64);
      std::uint64_t open = ~t.fullTiles[tr][word] & (~std::uint64_t{0} >> (64 - columns));
      for (; open != 0; open &= open - 1) {
        std::int16_t(&tile)[2] = t.openTile[t.openTileCount++];
        tile[0] = static_cast<std::int16_t>(tr);
        tile[1] = static_cast<std::int16_t>(word * 64 + std::countr_zero(open));
      }
    }
  t.openTilesAt = t.fullTileCount;
  return t;
}

[[gnu::noinline]] bool regionDecided(DrawTarget& t, i64 c1, i64 r1, i64 c2, i64 r2) {
  // Rows beyond the overlay's own are the other thread's: decided here.
  c1 = std::max<i64>(c1, 0), r1 = std::max<i64>(r1, t.firstRow);
  c2 = std::min<i64>(c2, SCREEN_WIDTH - 1), r2 = std::min<i64>(r2, t.lastRow);
  if (c1 > c2 || r1 > r2 || t.fullTileCount == TILES) return true;
  // A side of a box, or any line along a row or a column: its own pixels, sixteen at a time
  // along a row, and down a column by the column's bits.
  if (r1 == r2) return rowMatches<false>(t.pixel[r1], c1, c2, UNTOUCHED);
  if (c1 == c2) return columnDecided(t, c1, r1, r2);
  // Tiles wholly inside: rows tr1..tr2, columns tc1..tc2.
  const i64 tr1 = (r1 + 7) >> 3, tr2 = ((r2 + 1) >> 3) - 1;
  const i64 tc1 = (c1 + 7) >> 3, tc2 = ((c2 + 1) >> 3) - 1;
  // An open tile wholly inside holds a pixel not decided; where no tile it touches is open,
  // every pixel is decided.
  if (tr1 <= tr2 && tc1 <= tc2 && anyOpenTile(t, tr1, tc1, tr2, tc2)) return false;
  if (!anyOpenTile(t, r1 >> 3, c1 >> 3, r2 >> 3, c2 >> 3)) return true;
  if (TILES - t.fullTileCount <= OPEN_TILES_SEARCHED && (r2 >> 3) - (r1 >> 3) >= 4) {
    // Few tiles are open: only those along its edges can hold a pixel not decided.
    const DrawTarget& listed = listOpenTiles(t);
    for (int n = 0; n < listed.openTileCount; ++n) {
      const i64 tr = listed.openTile[n][0], tc = listed.openTile[n][1];
      if (tr < r1 >> 3 || tr > r2 >> 3 || tc < c1 >> 3 || tc > c2 >> 3) continue;
      if (!tilePartDecided(t, tr, tc, c1, r1, c2, r2)) return false;
    }
    return true;
  }
  // The tiles it covers in part, along its edges (every tile wholly inside is full): only those
  // not full are looked at.
  for (i64 tr = r1 >> 3; tr <= r2 >> 3; ++tr) {
    for (i64 word = (c1 >> 3) >> 6; word <= (c2 >> 3) >> 6; ++word) {
      const i64 from = std::max(c1 >> 3, word << 6) & 63,
                to = std::min(c2 >> 3, (word << 6) + 63) & 63;
      std::uint64_t open =
          ~t.fullTiles[tr][word] & (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
      for (; open != 0; open &= open - 1) {
        const i64 tc = (word << 6) + std::countr_zero(open);
        if (!tilePartDecided(t, tr, tc, c1, r1, c2, r2)) return false;
      }
    }
  }
  return true;
}

// Finds or adds the record of a figure whose pixels lie within the given bounds (clipped to
// the screen). Returns null when the table is full; sets `skip` when drawing the figure again
// would change no pixel.
FigureRecord* recordFigure(const FigureKey& key, i64 left, i64 top, i64 right, i64 bottom,
                           bool& skip) {
  DrawTarget& repeats = *target;
  std::uint32_t h = 2166136261u;
  for (std::int32_t v : key.value) h = (h ^ static_cast<std::uint32_t>(v)) * 16777619u;
  h = (h ^ key.kind ^ (key.colour << 8)) * 16777619u;
  for (std::uint32_t slot = h & (FIGURE_RECORDS - 1);; slot = (slot + 1) & (FIGURE_RECORDS - 1)) {
    FigureRecord& rec = repeats.record[slot];
    if (rec.key.kind == 0) {
      if (repeats.count == FIGURE_RECORDS_USED) return nullptr;
      ++repeats.count;
      repeats.active = true;
      rec.key = key;
      rec.drawnAt = 0;
      rec.tileLeft = static_cast<std::int16_t>(std::max<i64>(left, 0) >> TILE_SHIFT);
      rec.tileTop = static_cast<std::int16_t>(std::max<i64>(top, 0) >> TILE_SHIFT);
      rec.tileRight =
          static_cast<std::int16_t>(std::min<i64>(right, SCREEN_WIDTH - 1) >> TILE_SHIFT);
      rec.tileBottom =
          static_cast<std::int16_t>(std::min<i64>(bottom, SCREEN_HEIGHT - 1) >> TILE_SHIFT);
      return &rec;
    }
    if (rec.key == key) {
      // Underpainting: every pixel of a figure drawn before is decided.
      skip = rec.drawnAt != 0 || repeats.under;
      for (int ty = rec.tileTop; skip && ty <= rec.tileBottom; ++ty)
        for (int tx = rec.tileLeft; tx <= rec.tileRight; ++tx)
          if (repeats.changedAt[ty][tx] > rec.drawnAt) {
            skip = false;
            break;
          }
      return &rec;
    }
  }
}

// Whether a pixel coordinate fits the 32-bit key of a figure record.
inline bool fitsKey(i64 v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

inline bool onScreen(i64 c, i64 r) {
  return c >= 0 && c < SCREEN_WIDTH && r >= 0 && r < SCREEN_HEIGHT;
}

inline void countOperations(int count) {
  DrawTarget& repeats = *target;
  repeats.operation += static_cast<std::uint32_t>(count);
  *repeats.opsUntilTick -= count;
  if (*repeats.opsUntilTick <= 0) {
    *repeats.opsUntilTick = OPS_PER_TICK;
    if (repeats.presents) drawingTick();
  }
}

inline void countOperation() {
  countOperations(1);
}

// The rows of a column of the frame, for the row mapping (u = -y).
inline int directAxis(float u, const ScreenState::DirectAxis& a) {
  return static_cast<int>(std::lrint((static_cast<double>(u) - a.low) * a.scale));
}

// Near 0 the double evaluation of u - low can round where the long double one does not, so
// points that close to an axis go through the thresholds.
constexpr float DIRECT_NEAR_ZERO = 0x1p-30f;

inline int fastRow(float y) {
  const ScreenState& s = screenState;
  if (s.rowAxis.direct && std::fabs(y) >= DIRECT_NEAR_ZERO) [[likely]]
    return directAxis(-y, s.rowAxis);
  return thresholdAxis(-y, s.rowThreshold, SCREEN_HEIGHT, -s.windowY2, s.rowScale);
}

inline int fastColumn(float x) {
  const ScreenState& s = screenState;
  if (s.columnAxis.direct && std::fabs(x) >= DIRECT_NEAR_ZERO) [[likely]]
    return directAxis(x, s.columnAxis);
  return thresholdAxis(x, s.columnThreshold, SCREEN_WIDTH, s.windowX1, s.columnScale);
}

// The double evaluation and the exact mapping both never decrease as u grows. On a range
// [from, to) where they agree at both ends, and where the double one gives at least k at every
// threshold T[k] inside and at most k - 1 just below it, the double one takes every step exactly
// where the exact one does, and so gives the same pixel for every u of the range.
bool agreeOnRange(const ScreenState::DirectAxis& a, const float* thresholds, int count, float from,
                  float to, float low, float high, long double pixels) {
  if (!(from < to)) return true;
  const float last = std::nextafter(to, -FLT_MAX);
  if (directAxis(from, a) != exactAxis(from, low, high, pixels) ||
      directAxis(last, a) != exactAxis(last, low, high, pixels))
    return false;
  for (int k = 0; k <= count; ++k) {
    const float t = thresholds[k];
    if (!(t > from && t < to)) continue;
    if (directAxis(t, a) < k || directAxis(std::nextafter(t, -FLT_MAX), a) > k - 1) return false;
  }
  return true;
}

// The double evaluation for an axis, with `direct` set where it is proven to be exact for every
// point of the screen but those within DIRECT_NEAR_ZERO of 0.
ScreenState::DirectAxis proveDirectAxis(const float* thresholds, int count, float low, float high,
                                        long double pixels) {
  ScreenState::DirectAxis a{static_cast<double>(low),
                            static_cast<double>(pixels / (static_cast<long double>(high) - low)),
                            true};
  const float first = thresholds[0], end = thresholds[count];
  a.direct =
      agreeOnRange(a, thresholds, count, first, std::min(end, -DIRECT_NEAR_ZERO), low, high,
                   pixels) &&
      agreeOnRange(a, thresholds, count, std::max(first, DIRECT_NEAR_ZERO), end, low, high, pixels);
  return a;
}

inline bool columnInside(float x) {
  return x >= screenState.columnThreshold[0] && x < screenState.columnThreshold[SCREEN_WIDTH];
}

inline bool rowInside(float y) {
  return -y >= screenState.rowThreshold[0] && -y < screenState.rowThreshold[SCREEN_HEIGHT];
}

// Sides of the screen a logical point lies beyond, as bits (left, right, top, bottom).
inline unsigned outside(float x, float y) {
  const ScreenState& s = screenState;
  // Written so that a NaN lies beyond every edge.
  return (!(x >= s.columnThreshold[0]) ? 1u : 0u) |
         (!(x < s.columnThreshold[SCREEN_WIDTH]) ? 2u : 0u) |
         (!(-y >= s.rowThreshold[0]) ? 4u : 0u) | (!(-y < s.rowThreshold[SCREEN_HEIGHT]) ? 8u : 0u);
}

}  // namespace

[[gnu::noinline]] i64 exactColumn(float x) {
  const ScreenState& s = screenState;
  return exactAxis(x, s.windowX1, s.windowX2, 639.0L);
}

[[gnu::noinline]] i64 exactRow(float y) {
  const ScreenState& s = screenState;
  return exactAxis(-y, -s.windowY2, -s.windowY1, 479.0L);
}

[[gnu::noinline]] int exactPixelRadius(float r) {
  const ScreenState& s = screenState;
  long double t =
      static_cast<long double>(r) * 639.0L / (static_cast<long double>(s.windowX2) - s.windowX1);
  return static_cast<int>(std::min<i64>(clampPixel(nearestWhole(t)), RADIUS_LIMIT));
}

namespace {

int pixelRadius(float r) {
  const ScreenState& s = screenState;
  if (!(r >= s.radiusThreshold[0] && r < s.radiusThreshold[RADIUS_TABLE]))
    return exactPixelRadius(r);
  return thresholdAxis(r, s.radiusThreshold, RADIUS_TABLE, 0, s.columnScale);
}

}  // namespace

namespace {

// The pixel of a point off the screen. Below 2^27 pixels the double evaluation lies within
// 10^-7 pixels of the real value, which pixelNear allows for.
inline bool offScreenAxis(float u, const ScreenState::DirectAxis& a, i64& pixel) {
  return pixelNear((static_cast<double>(u) - a.low) * a.scale, 1e-7, pixel);
}

}  // namespace

i64 mapColumn(float x) {
  if (columnInside(x)) return fastColumn(x);
  i64 pixel;
  return offScreenAxis(x, screenState.columnAxis, pixel) ? pixel : exactColumn(x);
}

i64 mapRow(float y) {
  if (rowInside(y)) return fastRow(y);
  i64 pixel;
  return offScreenAxis(-y, screenState.rowAxis, pixel) ? pixel : exactRow(y);
}

namespace {

// The steps i0..i1 of a line: u along the major axis from u (step su), the minor axis at
// v1 + sv * k, with the error term e of the minor offset k (see lineWith).
struct LineSteps {
  i64 i0, i1, u, su, v1, sv, k, e, A, B;
  i64 v() const { return v1 + sv * k; }
  // One step; true where the minor offset grows.
  bool step() {
    u += su;
    e += 2 * A;
    if (e < 2 * B) return false;
    e -= 2 * B;
    ++k;
    return true;
  }
};

// Every pixel rasterLine sets for a line wholly on the screen, given to set(c, r): a line whose
// ends lie in one pixel or in neighbouring ones is its ends; any other steps along its major
// axis u, the minor axis following v1 + sv * floor((2iA + B) / 2B). The same pixels, moved,
// wherever the ends are moved.
template <class Set>
[[gnu::always_inline]] inline void linePixels(i64 c1, i64 r1, i64 c2, i64 r2, Set&& set) {
  if (std::llabs(c2 - c1) <= 1 && std::llabs(r2 - r1) <= 1) {
    set(c1, r1);
    set(c2, r2);
    return;
  }
  const bool xMajor = std::llabs(c2 - c1) >= std::llabs(r2 - r1);
  const i64 u1 = xMajor ? c1 : r1, v1 = xMajor ? r1 : c1;
  const i64 du = xMajor ? c2 - c1 : r2 - r1, dv = xMajor ? r2 - r1 : c2 - c1;
  const i64 B = std::llabs(du), A = std::llabs(dv);
  LineSteps steps{0, B, u1, du < 0 ? -1 : 1, v1, dv < 0 ? -1 : 1, 0, B, A, B};
  for (i64 i = 0; i <= B; ++i, steps.step()) {
    const i64 v = steps.v();
    set(xMajor ? steps.u : v, xMajor ? v : steps.u);
  }
}
constexpr i64 LONG_LINE = 16;  // steps from which a line has a loop of its own

// The pixels of the steps into an underpainted overlay, for long lines on the screen. Along the
// major axis the steps go a tile (8 steps) at a time: a tile's steps whose pixels all lie in full
// tiles are passed over. Over 8 steps the minor offset grows by 0 to 7, so the pixels lie in the
// tiles of the first step's and of 7 offsets further on.
template <bool X_MAJOR>
[[gnu::noinline]] void underpaintSteps(DrawTarget& t, LineSteps s, int colour) {
  constexpr i64 MINOR_LAST = (X_MAJOR ? SCREEN_HEIGHT : SCREEN_WIDTH) - 1;
  const i64 majorStride = X_MAJOR ? s.su : s.su * SCREEN_WIDTH;
  const i64 minorStride = X_MAJOR ? s.sv * SCREEN_WIDTH : s.sv;
  const std::uint8_t* const pixels = t.pixel[0];
  // What 8 steps add to the minor offset and the error term, as 8 steps from 0 would.
  LineSteps eight{0, 0, 0, 0, 0, 0, 0, 0, s.A, s.B};
  for (int n = 0; n < 8; ++n) eight.step();
  // The steps go by the pixel's offset in the overlay: most are decided already.
  const i64 v = s.v();
  i64 at = (X_MAJOR ? v : s.u) * SCREEN_WIDTH + (X_MAJOR ? s.u : v);
  const auto steps = [&](i64 count) {
    for (; count > 0; --count) {
      if (pixels[at] == UNTOUCHED) [[unlikely]] {
        const i64 w = s.v();
        decideHere(t, X_MAJOR ? s.u : w, X_MAJOR ? w : s.u, colour);
      }
      at += majorStride;
      if (s.step()) at += minorStride;
    }
  };
  // Up to the first tile's end, then a tile at a time.
  i64 left = s.i1 - s.i0 + 1;
  const i64 first = std::min(left, s.su > 0 ? 8 - (s.u & 7) : (s.u & 7) + 1);
  steps(first);
  for (left -= first; left >= 8; left -= 8) {
    const i64 w = s.v(), last = std::clamp<i64>(w + 7 * s.sv, 0, MINOR_LAST);
    const bool full = X_MAJOR ? tileFull(t, w >> 3, s.u >> 3) && tileFull(t, last >> 3, s.u >> 3)
                              : tileFull(t, s.u >> 3, w >> 3) && tileFull(t, s.u >> 3, last >> 3);
    if (!full) {
      steps(8);
      continue;
    }
    s.u += 8 * s.su;
    s.k += eight.k;
    s.e += eight.e;
    at += 8 * majorStride + eight.k * minorStride;
    if (s.e >= 2 * s.B) {
      s.e -= 2 * s.B;
      ++s.k;
      at += minorStride;
    }
  }
  steps(left);
}

// The pixels of the steps into the frame or a plain overlay, for long lines on the screen. The
// pixel writes may alias the target's fields, so those that drawing needs are read once before
// the loop.
template <bool X_MAJOR>
[[gnu::noinline]] void lineSteps(DrawTarget& t, LineSteps s, int colour) {
  std::uint8_t(*const pixels)[SCREEN_WIDTH] = t.pixel;
  std::uint32_t(*const changedAt)[TILE_COLUMNS] = t.changedAt;
  const bool active = t.active;
  const std::uint32_t operation = t.operation;
  for (i64 i = s.i0; i <= s.i1; ++i, s.step()) {
    const i64 v = s.v();
    const i64 c = X_MAJOR ? s.u : v, r = X_MAJOR ? v : s.u;
    std::uint8_t& pixel = pixels[r][c];
    if (active && pixel != colour) changedAt[r >> TILE_SHIFT][c >> TILE_SHIFT] = operation;
    pixel = static_cast<std::uint8_t>(colour);
  }
}

// A line whose ends lie at least two pixels apart along its major axis.
void lineWith(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  using i128 = __int128;
  const bool xMajor = std::llabs(c2 - c1) >= std::llabs(r2 - r1);
  // Walk along the major axis u; the minor axis v follows v1 + sv * floor((2iA + B) / 2B).
  const i64 u1 = xMajor ? c1 : r1, u2 = xMajor ? c2 : r2;
  const i64 v1 = xMajor ? r1 : c1, v2 = xMajor ? r2 : c2;
  const i64 uCount = xMajor ? SCREEN_WIDTH : SCREEN_HEIGHT;
  const i64 vCount = xMajor ? SCREEN_HEIGHT : SCREEN_WIDTH;
  // Ends within PIXEL_LIMIT: B, A < 2^60 and 2B + 2A < 2^63; products of two go to 128 bits.
  const i64 B = std::llabs(u2 - u1), A = std::llabs(v2 - v1);
  const i64 su = u2 < u1 ? -1 : 1, sv = v2 < v1 ? -1 : 1;
  i64 i0 = 0, i1 = B;  // B >= 2: rasterLine sets ends in one or neighbouring pixels itself
  // A short line crossing the edge is cheaper to test pixel by pixel than to clip.
  const bool crosses = !onScreen(c1, r1) || !onScreen(c2, r2);
  const bool testEach = crosses && B <= 8;
  if (crosses && !testEach) {
    // Steps i in [i0, i1] keep u on the screen.
    i0 = su > 0 ? std::max<i64>(0, -u1) : std::max<i64>(0, u1 - (uCount - 1));
    i1 = su > 0 ? std::min<i64>(B, uCount - 1 - u1) : std::min<i64>(B, u1);
    // Minor offsets k in [kLo, kHi] keep v on the screen.
    const i64 kLo = sv > 0 ? -v1 : v1 - (vCount - 1);
    const i64 kHi = sv > 0 ? vCount - 1 - v1 : v1;
    if (kHi < 0) return;
    if (A == 0) {
      if (kLo > 0) return;
    } else {
      if (kLo > 0) {
        // k(i) >= kLo  <=>  i >= ceil((2B kLo - B) / 2A)
        const i128 num = 2 * static_cast<i128>(B) * kLo - B;
        i0 = std::max(i0, static_cast<i64>((num + 2 * static_cast<i128>(A) - 1) / (2 * A)));
      }
      // k(i) <= kHi  <=>  2iA < 2B kHi + B
      const i128 last = (2 * static_cast<i128>(B) * kHi + B - 1) / (2 * static_cast<i128>(A));
      if (last < i1) i1 = static_cast<i64>(last);
    }
  }
  if (i0 > i1) return;
  const i128 num = 2 * static_cast<i128>(i0) * A + B;
  i64 k = 0, e = B;  // from the first end: num / 2B and num % 2B
  if (i0 != 0) {
    k = static_cast<i64>(num / (2 * static_cast<i128>(B)));
    e = static_cast<i64>(num % (2 * static_cast<i128>(B)));
  }
  LineSteps steps{i0, i1, u1 + su * i0, su, v1, sv, k, e, A, B};
  if (!testEach && i1 - i0 >= LONG_LINE) {
    DrawTarget& t = *target;
    if (t.under)
      xMajor ? underpaintSteps<true>(t, steps, colour) : underpaintSteps<false>(t, steps, colour);
    else
      xMajor ? lineSteps<true>(t, steps, colour) : lineSteps<false>(t, steps, colour);
    return;
  }
  for (i64 i = i0; i <= i1; ++i, steps.step()) {
    const i64 v = steps.v();
    const i64 c = xMajor ? steps.u : v, r = xMajor ? v : steps.u;
    if (!testEach || onScreen(c, r)) setPixel(c, r, colour);
  }
}

}  // namespace

void rasterLine(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  if (std::max(c1, c2) < 0 || std::min(c1, c2) >= SCREEN_WIDTH || std::max(r1, r2) < 0 ||
      std::min(r1, r2) >= SCREEN_HEIGHT)
    return;
  if (std::llabs(c2 - c1) <= 1 && std::llabs(r2 - r1) <= 1) {
    // Ends in one pixel or in neighbouring pixels: the line is its ends.
    if (onScreen(c1, r1)) setPixel(c1, r1, colour);
    if (onScreen(c2, r2)) setPixel(c2, r2, colour);
    return;
  }
  // Short lines are cheaper to draw than to look up; ends beyond 32 bits do not fit the key.
  if (std::max(std::llabs(c2 - c1), std::llabs(r2 - r1)) < RECORDED_LINE_LENGTH || !fitsKey(c1) ||
      !fitsKey(r1) || !fitsKey(c2) || !fitsKey(r2))
    return lineWith(c1, r1, c2, r2, colour);
  // Underpainting: a line whose box is decided sets nothing.
  if (target->under && regionDecided(*target, std::min(c1, c2), std::min(r1, r2), std::max(c1, c2),
                                     std::max(r1, r2)))
    return;
  bool skip = false;
  const FigureKey key{{static_cast<std::int32_t>(c1), static_cast<std::int32_t>(r1),
                       static_cast<std::int32_t>(c2), static_cast<std::int32_t>(r2)},
                      1,
                      static_cast<std::uint8_t>(colour)};
  FigureRecord* rec = recordFigure(key, std::min(c1, c2), std::min(r1, r2), std::max(c1, c2),
                                   std::max(r1, r2), skip);
  if (skip) return;
  lineWith(c1, r1, c2, r2, colour);
  if (rec) rec->drawnAt = target->operation;
}

namespace {

// Every pixel of the ring of this radius (at least 0) around (c, r), given to set(c, r), some
// twice: for a = 0, 1, ... the largest b >= a with 4a^2 + (2b - 1)^2 <= 4 radius^2, as long as
// there is one, in one octant, and the other seven by symmetry; radius 0 is the centre.
template <class Set>
[[gnu::always_inline]] inline void circlePixels(i64 c, i64 r, i64 radius, Set&& set) {
  if (radius == 0) {
    set(c, r);
    return;
  }
  const i64 limit = 4 * radius * radius;
  i64 b = radius;
  for (i64 a = 0;; ++a) {
    while (b >= a && 4 * a * a + (2 * b - 1) * (2 * b - 1) > limit) --b;
    if (a > b) break;
    const i64 pc[8] = {c + a, c - a, c + a, c - a, c + b, c - b, c + b, c - b};
    const i64 pr[8] = {r + b, r + b, r - b, r - b, r + a, r + a, r - a, r - a};
    for (int n = 0; n < 8; ++n) set(pc[n], pr[n]);
  }
}

void circleWith(i64 c, i64 r, i64 radius, int colour) {
  if (radius == 0) {
    setPixel(c, r, colour);
    return;
  }
  const bool inside =
      c - radius >= 0 && c + radius < SCREEN_WIDTH && r - radius >= 0 && r + radius < SCREEN_HEIGHT;
  circlePixels(c, r, radius, [&](i64 pc, i64 pr) {
    if (inside || onScreen(pc, pr)) setPixel(pc, pr, colour);
  });
}

}  // namespace

void rasterCircle(i64 c, i64 r, i64 radius, int colour) {
  radius = std::llabs(radius);  // the same ring either way
  if (c + radius < 0 || c - radius >= SCREEN_WIDTH || r + radius < 0 || r - radius >= SCREEN_HEIGHT)
    return;
  if (radius < RECORDED_CIRCLE_RADIUS || !fitsKey(c) || !fitsKey(r))
    return circleWith(c, r, radius, colour);
  // Underpainting: a circle whose box is decided sets nothing.
  if (target->under && regionDecided(*target, c - radius, r - radius, c + radius, r + radius))
    return;
  bool skip = false;
  const FigureKey key{{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r),
                       static_cast<std::int32_t>(radius), 0},
                      2,
                      static_cast<std::uint8_t>(colour)};
  FigureRecord* rec = recordFigure(key, c - radius, r - radius, c + radius, r + radius, skip);
  if (skip) return;
  circleWith(c, r, radius, colour);
  if (rec) rec->drawnAt = target->operation;
}

namespace {

// Whether every pixel of the outline of the box of columns c1..c2 and rows r1..r2 (c1 <= c2,
// r1 <= r2) that lies on the screen and in the overlay's rows is decided: its two rows sixteen
// pixels at a time, its two columns by their bits. Its sides would then set no pixel.
bool outlineDecided(const DrawTarget& t, i64 c1, i64 r1, i64 c2, i64 r2) {
  const i64 left = std::max<i64>(c1, 0), right = std::min<i64>(c2, SCREEN_WIDTH - 1);
  const i64 top = std::max<i64>(r1, t.firstRow), bottom = std::min<i64>(r2, t.lastRow);
  if (left > right || top > bottom) return true;
  // A side whose tiles are all full is decided; otherwise its pixels tell.
  const auto rowDecided = [&](i64 r) {
    return r < t.firstRow || r > t.lastRow ||
           !anyOpenTile(t, r >> 3, left >> 3, r >> 3, right >> 3) ||
           rowMatches<false>(t.pixel[r], left, right, UNTOUCHED);
  };
  const auto sideDecided = [&](i64 c) {
    return c < 0 || c >= SCREEN_WIDTH || !anyOpenTile(t, top >> 3, c >> 3, bottom >> 3, c >> 3) ||
           columnDecided(t, c, top, bottom);
  };
  return rowDecided(r1) && rowDecided(r2) && sideDecided(c1) && sideDecided(c2);
}

}  // namespace

// The four sides of the box with corners (c1, r1) and (c2, r2), as the lines that draw it, each
// given to side(c1, r1, c2, r2).
template <class Side>
[[gnu::always_inline]] inline void boxSides(i64 c1, i64 r1, i64 c2, i64 r2, Side&& side) {
  side(c1, r1, c2, r1);
  side(c1, r2, c2, r2);
  side(c1, r1, c1, r2);
  side(c2, r1, c2, r2);
}

void rasterBox(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  // Underpainting: a box whose outline is decided sets nothing; most boxes of a covering
  // picture are told so without a side drawn.
  if (target->under) [[unlikely]] {
    if (outlineDecided(*target, std::min(c1, c2), std::min(r1, r2), std::max(c1, c2),
                       std::max(r1, r2)))
      return;
  }
  // The sides of boxSides, called one by one: through it, the boxes of forward pictures cost 1 to
  // 2% more.
  rasterLine(c1, r1, c2, r1, colour);
  rasterLine(c1, r2, c2, r2, colour);
  rasterLine(c1, r1, c1, r2, colour);
  rasterLine(c2, r1, c2, r2, colour);
}

// A stamp's lines are shorter than a recorded one: drawn as a stamp, they leave the record of
// repeated figures as they would drawn one by one.
static_assert(STAMP_SIZE <= RECORDED_LINE_LENGTH && STAMP_SIZE <= STAMP_WIDTH);

void stampLine(PixelStamp& stamp, i64 c1, i64 r1, i64 c2, i64 r2) {
  linePixels(c1, r1, c2, r2, [&](i64 c, i64 r) { stamp.mask[r][c] = 0xFF; });
}

void stampBox(PixelStamp& stamp, i64 c1, i64 r1, i64 c2, i64 r2) {
  boxSides(c1, r1, c2, r2, [&](i64 a, i64 b, i64 c, i64 d) { stampLine(stamp, a, b, c, d); });
}

void drawPixelStamp(i64 left, i64 top, const PixelStamp& stamp, int colour, int operations) {
  countOperations(operations);
  DrawTarget& t = *target;
  const i64 bottom = top + stamp.height - 1;
  // Underpainting: only pixels not drawn yet, of which most stamps' tiles hold none.
  if (t.under && !anyOpenTile(t, top >> 3, left >> 3, bottom >> 3, (left + STAMP_SIZE - 1) >> 3))
    return;
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(static_cast<char>(t.under ? UNTOUCHED : colour));
  for (i64 r = top; r <= bottom; ++r) {
    std::uint8_t* const row = t.pixel[r] + left;
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(stamp.mask[r - top]));
    if (t.under) [[unlikely]] {
      // The stamp's pixels not drawn yet.
      const auto open =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(old, value), mask)));
      for (unsigned o = open; o != 0; o &= o - 1)
        decidePixel(t, left + std::countr_zero(o), r, colour);
      continue;
    }
    const auto changed = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(old, value), mask)));
    if (changed == 0) continue;
    if (t.active) {
      // Sixteen pixels lie in at most two tiles: those of the first and the last changed.
      const i64 first = left + std::countr_zero(changed);
      const i64 last = left + 31 - std::countl_zero(changed);
      t.changedAt[r >> TILE_SHIFT][first >> TILE_SHIFT] = t.operation;
      t.changedAt[r >> TILE_SHIFT][last >> TILE_SHIFT] = t.operation;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                     _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, old)));
  }
#else
  for (i64 r = top; r <= bottom; ++r)
    for (int c = 0; c < STAMP_SIZE; ++c)
      if (stamp.mask[r - top][c] != 0) setPixel(left + c, r, colour);  // underpainting too
#endif
}

void setGraphicsMode() {
  backendOpen();
  std::memset(&screenState, 0, sizeof screenState);
  screenState.textColour = DEFAULT_TEXT_COLOUR;
  screenState.cursorRow = screenState.cursorColumn = 1;
  screenState.opsUntilTick = OPS_PER_TICK;
  forgetRepeats();
  scaledOpen();
  setWindow(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
}

void setWindow(float x1, float y1, float x2, float y2) {
  ScreenState& s = screenState;
  s.windowX1 = std::min(x1, x2);
  s.windowX2 = std::max(x1, x2);
  s.windowY1 = std::min(y1, y2);
  s.windowY2 = std::max(y1, y2);
  buildThresholds(s.columnThreshold, SCREEN_WIDTH,
                  [&](float u) { return exactAxis(u, s.windowX1, s.windowX2, 639.0L); });
  buildThresholds(s.rowThreshold, SCREEN_HEIGHT,
                  [&](float u) { return exactAxis(u, -s.windowY2, -s.windowY1, 479.0L); });
  buildThresholds(s.radiusThreshold, RADIUS_TABLE, exactPixelRadius);
  s.columnAxis = proveDirectAxis(s.columnThreshold, SCREEN_WIDTH, s.windowX1, s.windowX2, 639.0L);
  s.rowAxis = proveDirectAxis(s.rowThreshold, SCREEN_HEIGHT, -s.windowY2, -s.windowY1, 479.0L);
  forgetLineEnds(frameTarget);
  forgetLineEnds(overlayTarget);
  s.columnScale = static_cast<float>(639.0L / (static_cast<long double>(s.windowX2) - s.windowX1));
  s.rowScale = static_cast<float>(479.0L / (static_cast<long double>(s.windowY2) - s.windowY1));
}

void clearScreen() {
  forgetRepeats();
  std::memset(screenState.pixel, 0, sizeof screenState.pixel);
  std::memset(screenState.text, 0, sizeof screenState.text);
  screenState.cursorRow = screenState.cursorColumn = 1;
  ++screenState.frameVersion;
  if (scaledFrameOn) [[unlikely]]
    scaledClear();
}

void plotPoint(float x, float y, int colour) {
  countOperation();
  if (scaledFiguresOn) [[unlikely]]
    return scaledPoint(x, y, colour);
  if (outside(x, y)) return;
  setPixel(fastColumn(x), fastRow(y), colour);
}

// Whether u lies in pixel k of an axis, given its thresholds.
inline bool inPixel(float u, const float* thresholds, int k) {
  return u >= thresholds[k] && u < thresholds[k + 1];
}

namespace {

// The pixel of an on-screen point through the line-end entries, or mapped and remembered in
// entry `slot`. Returns 0 then, or the sides of the screen the point lies beyond.
inline unsigned lineEnd(DrawTarget& t, int slot, float x, float y, int& c, int& r) {
  for (int i = 0; i < 2; ++i)
    if (x == t.endX[i] && y == t.endY[i]) {
      c = t.endColumn[i];
      r = t.endRow[i];
      if (i != slot) {
        t.endX[slot] = x, t.endY[slot] = y, t.endColumn[slot] = c, t.endRow[slot] = r;
      }
      return 0;
    }
  if (const unsigned sides = outside(x, y)) return sides;
  c = fastColumn(x);
  r = fastRow(y);
  t.endX[slot] = x, t.endY[slot] = y, t.endColumn[slot] = c, t.endRow[slot] = r;
  return 0;
}

// A line with an end off the screen: rejected, or mapped exactly and clipped. Kept out of line
// so that the walk's inlined drawing stays small.
[[gnu::noinline]] void drawLineAcrossTheEdge(float x1, float y1, float x2, float y2, int colour) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  rasterLine(mapColumn(x1), mapRow(y1), mapColumn(x2), mapRow(y2), colour);
}

}  // namespace

void drawLine(float x1, float y1, float x2, float y2, int colour) {
  countOperation();
  if (scaledFiguresOn) [[unlikely]]
    return scaledLine(x1, y1, x2, y2, colour);
  const ScreenState& s = screenState;
  DrawTarget& t = *target;
  int c1, r1;
  const unsigned sides1 = lineEnd(t, 0, x1, y1, c1, r1);
  if (sides1 == 0) {
    // Most lines of a deep tree fall within one pixel: see whether the other end lies in the
    // pixel of the first.
    if (inPixel(x2, s.columnThreshold, c1) && inPixel(-y2, s.rowThreshold, r1)) {
      t.endX[1] = x2, t.endY[1] = y2, t.endColumn[1] = c1, t.endRow[1] = r1;
      return setPixel(c1, r1, colour);
    }
    int c2, r2;
    if (lineEnd(t, 1, x2, y2, c2, r2) == 0) return rasterLine(c1, r1, c2, r2, colour);
  } else if (sides1 & outside(x2, y2)) {
    return;  // both ends beyond the same edge
  }
  drawLineAcrossTheEdge(x1, y1, x2, y2, colour);
}

void drawBox(float x1, float y1, float x2, float y2, int colour) {
  countOperation();
  if (scaledFiguresOn) [[unlikely]]
    return scaledBox(x1, y1, x2, y2, colour);
  if (outside(x1, y1) & outside(x2, y2)) return;
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  rasterBox(mapColumn(x1), mapRow(y1), mapColumn(x2), mapRow(y2), colour);
}

void drawCircle(float x, float y, float r, int colour) {
  countOperation();
  if (scaledFiguresOn) [[unlikely]]
    return scaledCircle(x, y, r, colour);
  const ScreenState& s = screenState;
  if (std::isnan(x) || std::isnan(y) || std::isnan(r)) return;
  const i64 radius = pixelRadius(r);
  // Reject circles wholly off the screen before mapping the centre exactly; the float estimate
  // of the centre's pixel is off by far less than the margin of 2.
  const float margin = static_cast<float>(radius) + 2.0f;
  const float cx = (x - s.windowX1) * s.columnScale, cy = (s.windowY2 - y) * s.rowScale;
  if (cx + margin < 0 || cx - margin > SCREEN_WIDTH || cy + margin < 0 ||
      cy - margin > SCREEN_HEIGHT)
    return;
  if (radius == 0 && outside(x, y) == 0) return setPixel(fastColumn(x), fastRow(y), colour);
  rasterCircle(mapColumn(x), mapRow(y), radius, colour);
}

bool pixelMapping(PixelMapping& mapping) {
  const ScreenState& s = screenState;
  mapping.column = {s.columnAxis.low, s.columnAxis.scale};
  mapping.row = {s.rowAxis.low, s.rowAxis.scale};
  // The scaled frame is drawn through the logical operations only.
  return !scaledFiguresOn;
}

std::int64_t pixelColumn(float x) {
  return mapColumn(x);
}

std::int64_t pixelRow(float y) {
  return mapRow(y);
}

bool pixelsDecided(i64 c1, i64 r1, i64 c2, i64 r2) {
  return target->under && regionDecided(*target, c1, r1, c2, r2);
}

void adoptDecisions() {
  DrawTarget& t = *target;
  if (!t.shared) return;
  const int part = static_cast<int>(&t - overlayTargets);
  const SharedDecisions& other = sharedDecisions[1 - part];
  int& adopted = sharedDecisions[part].adopted;
  const int count = other.published.load(std::memory_order_acquire);
  // The other's units come in the order they were handed out: those before this one's first.
  for (; adopted < count; ++adopted) {
    const std::uint32_t at = other.pixel[adopted];
    const i64 r = at / SCREEN_WIDTH, c = at % SCREEN_WIDTH;
    if (other.unit[r][c] >= t.unit) break;
    if (t.pixel[r][c] == UNTOUCHED) markDecided(t, c, r, OUTSIDE);
  }
}

bool pixelDecided(i64 c, i64 r) {
  return target->pixel[r][c] != UNTOUCHED;
}

void discardOverlay(int part) {
  overlayTargets[part].used = false;
}

int undecidedPixels(const std::int32_t*& column, const std::int32_t*& row) {
  DrawTarget& t = *target;
  if (!t.under || TILES - t.fullTileCount > UNDECIDED_LISTED) return -1;
  column = t.undecidedColumn, row = t.undecidedRow;
  if (t.undecidedAt == static_cast<std::int64_t>(t.decisions)) return t.undecidedCount;
  t.undecidedAt = static_cast<std::int64_t>(t.decisions);
  // Every open tile holds a pixel not drawn; the tiles' counts tell how many there are.
  const DrawTarget& listed = listOpenTiles(t);
  int open = 0;
  for (int n = 0; n < listed.openTileCount; ++n)
    open += 64 - std::popcount(listed.tileBits[listed.openTile[n][0]][listed.openTile[n][1]]);
  t.undecidedCount = -1;
  if (open > UNDECIDED_LISTED) return -1;
  int count = 0;
  for (int n = 0; n < listed.openTileCount; ++n) {
    const int tr = listed.openTile[n][0], tc = listed.openTile[n][1];
    for (int r = tr << 3; r < (tr << 3) + 8; ++r)
      for (int c = tc << 3; c < (tc << 3) + 8; ++c)
        if (t.pixel[r][c] == UNTOUCHED) t.undecidedColumn[count] = c, t.undecidedRow[count++] = r;
  }
  return t.undecidedCount = count;
}

std::int64_t undecidedPixelCount(std::uint32_t& set) {
  const DrawTarget& t = *target;
  if (!t.under) return -1;
  set = t.pixelSet;
  return t.undecidedBase - static_cast<std::int64_t>(t.decisions);
}

int listUndecidedPixels(std::uint32_t* at, int capacity) {
  const DrawTarget& t = *target;
  if (!t.under || t.undecidedBase - static_cast<std::int64_t>(t.decisions) > capacity) return -1;
  int count = 0;
  for (int tr = 0; tr < TILE_ROWS_8; ++tr)
    for (int tc = 0; tc < TILE_COLUMNS_8; ++tc) {
      if (tileFull(t, tr, tc)) continue;
      for (int r = tr << 3; r < (tr << 3) + 8; ++r)
        for (int c = tc << 3; c < (tc << 3) + 8; ++c)
          if (t.pixel[r][c] == UNTOUCHED) {
            if (count == capacity) return -1;  // never, while the count holds
            at[count++] = static_cast<std::uint32_t>(r * SCREEN_WIDTH + c);
          }
    }
  return count;
}

bool screenDecided() {
  return target->under && target->fullTileCount == TILES;
}

bool pixelsAre(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  const std::uint8_t(*pixel)[SCREEN_WIDTH] = target->pixel;
  c1 = std::max<i64>(c1, 0), c2 = std::min<i64>(c2, SCREEN_WIDTH - 1);
  r1 = std::max<i64>(r1, 0), r2 = std::min<i64>(r2, SCREEN_HEIGHT - 1);
  if (c1 > c2 || r1 > r2) return true;
  // Most rectangles asked about differ at once: the first pixel tells.
  if (pixel[r1][c1] != colour) return false;
  for (i64 r = r1; r <= r2; ++r)
    if (!rowMatches<true>(pixel[r], c1, c2, static_cast<std::uint8_t>(colour))) return false;
  return true;
}

std::int64_t circlePixelRadius(float r) {
  return pixelRadius(r);
}

// The pixel operations: what drawLine, drawBox, drawCircle and plotPoint do once their
// coordinates are mapped.
void plotPixel(i64 c, i64 r, int colour) {
  countOperation();
  if (onScreen(c, r)) setPixel(c, r, colour);
}

void plotPixels(const std::uint32_t* at, int count, int colour, int operations) {
  countOperations(operations);
  DrawTarget& t = *target;
  if (t.under) [[unlikely]] {
    for (int i = 0; i < count; ++i)
      underpaintPixel(t, at[i] % SCREEN_WIDTH, at[i] / SCREEN_WIDTH, colour);
    return;
  }
  // Every pixel is stamped with the last of the operations: no figure is recorded in between.
  std::uint8_t* const pixels = t.pixel[0];
  const auto value = static_cast<std::uint8_t>(colour);
  if (t.active) {
    for (int i = 0; i < count; ++i) {
      if (pixels[at[i]] != value) {
        const std::uint32_t r = at[i] / SCREEN_WIDTH, c = at[i] % SCREEN_WIDTH;
        t.changedAt[r >> TILE_SHIFT][c >> TILE_SHIFT] = t.operation;
      }
      pixels[at[i]] = value;
    }
    return;
  }
  for (int i = 0; i < count; ++i) pixels[at[i]] = value;
}

void drawPixelDot(i64 c, i64 r, int colour, int operations) {
  countOperation();
  if (onScreen(c, r)) setPixel(c, r, colour);
  countOperations(operations - 1);
}

void skipDrawingOperations(int operations) {
  countOperations(operations);
}

namespace {

// Adds a pixel to the list, or marks it full.
inline void addPixel(PixelList& list, i64 c, i64 r) {
  if (list.count == PixelList::CAPACITY) {
    list.full = true;
    return;
  }
  list.column[list.count] = static_cast<std::int32_t>(c);
  list.row[list.count++] = static_cast<std::int32_t>(r);
}

}  // namespace

void linePixelList(i64 c1, i64 r1, i64 c2, i64 r2, PixelList& list) {
  const i64 span = std::max(std::llabs(c2 - c1), std::llabs(r2 - r1));
  if (span >= PixelList::CAPACITY - list.count) {
    list.full = true;
    return;
  }
  linePixels(c1, r1, c2, r2, [&](i64 c, i64 r) { addPixel(list, c, r); });
}

void boxPixelList(i64 c1, i64 r1, i64 c2, i64 r2, PixelList& list) {
  boxSides(c1, r1, c2, r2, [&](i64 a, i64 b, i64 c, i64 d) { linePixelList(a, b, c, d, list); });
}

void circlePixelList(i64 c, i64 r, i64 radius, PixelList& list) {
  radius = std::llabs(radius);
  // At most 8 pixels for each a up to radius.
  if (radius >= (PixelList::CAPACITY - list.count) / 8) {
    list.full = true;
    return;
  }
  circlePixels(c, r, radius, [&](i64 pc, i64 pr) { addPixel(list, pc, pr); });
}

void drawPixelLine(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  countOperation();
  rasterLine(c1, r1, c2, r2, colour);
}

void drawPixelBox(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  countOperation();
  rasterBox(c1, r1, c2, r2, colour);
}

void drawPixelCircle(i64 c, i64 r, i64 radius, int colour) {
  countOperation();
  rasterCircle(c, r, radius, colour);
}

void drawingTick() {
  ++screenState.frameVersion;
  backendTick();
}
