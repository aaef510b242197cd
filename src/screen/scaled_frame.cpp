// SPDX-License-Identifier: GPL-2.0-only
// scaled_frame.cpp - the frame K times as large: the mapping in long double for every
// coordinate, the plain rasterisers with a bounds test per pixel.
#include "scaled_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame.h"

namespace {

using i64 = std::int64_t;

struct Scaled {
  int scale = 1;  // as set; the frame below is sized for it by scaledOpen
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixel;
};

Scaled scaled;

i64 clampPixel(long double v) {
  const long double limit = static_cast<long double>(PIXEL_LIMIT);
  return static_cast<i64>(std::clamp(v, -limit, limit));
}

// The window mapping with the scaled frame's last column and row, as the frame maps with 639
// and 479 (u = x for columns, u = -y for rows).
i64 axis(float u, float low, float high, int pixels) {
  const long double t = (static_cast<long double>(u) - low) * static_cast<long double>(pixels - 1) /
                        (static_cast<long double>(high) - low);
  return clampPixel(std::nearbyintl(t));
}

i64 column(float x) {
  const ScreenState& s = screenState;
  return axis(x, s.windowX1, s.windowX2, scaled.width);
}

i64 row(float y) {
  const ScreenState& s = screenState;
  return axis(-y, -s.windowY2, -s.windowY1, scaled.height);
}

void set(i64 c, i64 r, int colour) {
  if (c >= 0 && c < scaled.width && r >= 0 && r < scaled.height)
    scaled.pixel[static_cast<std::size_t>(r) * scaled.width + c] =
        static_cast<std::uint8_t>(colour);
}

// Along the major axis every step i = 0..B, the minor axis at floor((2iA + B) / 2B) from the
// first end; only the steps whose major coordinate lies on the frame are taken.
void line(i64 c1, i64 r1, i64 c2, i64 r2, int colour) {
  using i128 = __int128;
  if (std::max(c1, c2) < 0 || std::min(c1, c2) >= scaled.width || std::max(r1, r2) < 0 ||
      std::min(r1, r2) >= scaled.height)
    return;
  const bool xMajor = std::llabs(c2 - c1) >= std::llabs(r2 - r1);
  const i64 u1 = xMajor ? c1 : r1, u2 = xMajor ? c2 : r2;
  const i64 v1 = xMajor ? r1 : c1, v2 = xMajor ? r2 : c2;
  const i64 uCount = xMajor ? scaled.width : scaled.height;
  const i64 B = std::llabs(u2 - u1), A = std::llabs(v2 - v1);
  const i64 su = u2 < u1 ? -1 : 1, sv = v2 < v1 ? -1 : 1;
  if (B == 0) return set(c1, r1, colour);
  const i64 i0 = su > 0 ? std::max<i64>(0, -u1) : std::max<i64>(0, u1 - (uCount - 1));
  const i64 i1 = su > 0 ? std::min<i64>(B, uCount - 1 - u1) : std::min<i64>(B, u1);
  for (i64 i = i0; i <= i1; ++i) {
    const i64 u = u1 + su * i;
    const i64 v =
        v1 + sv * static_cast<i64>((2 * static_cast<i128>(i) * A + B) / (2 * static_cast<i128>(B)));
    if (xMajor)
      set(u, v, colour);
    else
      set(v, u, colour);
  }
}

}  // namespace

bool scaledFrameOn = false;
bool scaledFiguresOn = false;

void setPictureScale(int scale) {
  scaled.scale = std::clamp(scale, 1, MAX_PICTURE_SCALE);
}

int pictureScale() {
  return scaled.scale;
}

ScaledPicture scaledPicture() {
  return {scaled.pixel.data(), scaled.width, scaled.height};
}

void setScaledFigures(bool on) {
  scaledFiguresOn = on && scaledFrameOn;
}

void scaledOpen() {
  scaledFrameOn = scaledFiguresOn = scaled.scale > 1;
  if (!scaledFrameOn) {
    scaled.pixel.clear();
    scaled.width = scaled.height = 0;
    return;
  }
  scaled.width = SCREEN_WIDTH * scaled.scale;
  scaled.height = SCREEN_HEIGHT * scaled.scale;
  scaled.pixel.assign(static_cast<std::size_t>(scaled.width) * scaled.height, 0);
}

void scaledClear() {
  std::fill(scaled.pixel.begin(), scaled.pixel.end(), 0);
}

void scaledGlyph(int row, int column, const std::uint8_t* glyph, int colour) {
  const int k = scaled.scale;
  for (int y = 0; y < CELL_HEIGHT * k; ++y) {
    std::uint8_t* out =
        &scaled.pixel[static_cast<std::size_t>((row - 1) * CELL_HEIGHT * k + y) * scaled.width +
                      (column - 1) * CELL_WIDTH * k];
    const std::uint8_t bits = glyph[y / k];
    for (int x = 0; x < CELL_WIDTH * k; ++x)
      out[x] = (bits & (0x80 >> (x / k))) ? static_cast<std::uint8_t>(colour) : 0;
  }
}

void scaledLine(float x1, float y1, float x2, float y2, int colour) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  line(column(x1), row(y1), column(x2), row(y2), colour);
}

void scaledBox(float x1, float y1, float x2, float y2, int colour) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  const i64 c1 = column(x1), r1 = row(y1), c2 = column(x2), r2 = row(y2);
  line(c1, r1, c2, r1, colour);
  line(c1, r2, c2, r2, colour);
  line(c1, r1, c1, r2, colour);
  line(c2, r1, c2, r2, colour);
}

void scaledCircle(float x, float y, float r, int colour) {
  const ScreenState& s = screenState;
  const i64 radius = std::llabs(clampPixel(
      std::nearbyintl(static_cast<long double>(r) * static_cast<long double>(scaled.width - 1) /
                      (static_cast<long double>(s.windowX2) - s.windowX1))));
  const i64 c = column(x), rw = row(y);
  if (c + radius < 0 || c - radius >= scaled.width || rw + radius < 0 ||
      rw - radius >= scaled.height)
    return;
  if (radius == 0) {
    set(c, rw, colour);
    return;
  }
  // One octant: for a = 0, 1, ... the largest b >= a with 4a^2 + (2b - 1)^2 <= 4 radius^2, as
  // long as there is one; the other seven by symmetry.
  const i64 limit = 4 * radius * radius;
  i64 b = radius;
  for (i64 a = 0;; ++a) {
    while (b >= a && 4 * a * a + (2 * b - 1) * (2 * b - 1) > limit) --b;
    if (a > b) break;
    set(c + a, rw + b, colour);
    set(c - a, rw + b, colour);
    set(c + a, rw - b, colour);
    set(c - a, rw - b, colour);
    set(c + b, rw + a, colour);
    set(c - b, rw + a, colour);
    set(c + b, rw - a, colour);
    set(c - b, rw - a, colour);
  }
}

void scaledPoint(float x, float y, int colour) {
  if (std::isnan(x) || std::isnan(y)) return;
  set(column(x), row(y), colour);
}
