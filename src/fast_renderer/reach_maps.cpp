// SPDX-License-Identifier: GPL-2.0-only
// reach_maps.cpp - making the maps of the places from where a shape reaches an undecided pixel.

#include "reach_maps.h"

#include <algorithm>

ReachMaps::Key* ReachMaps::find(Shape shape) {
  for (std::uint32_t slot = slotOf(shape);; slot = (slot + 1) & (KEYS - 1)) {
    Key& k = key[slot];
    if (!k.used) return nullptr;
    if (k.shape == shape) return &k;
  }
}

// At most KEYS / 2 keys are used: a free slot follows.
ReachMaps::Key& ReachMaps::insertKey(Shape shape, int m) {
  std::uint32_t slot = slotOf(shape);
  while (key[slot].used) slot = (slot + 1) & (KEYS - 1);
  key[slot] = {shape, static_cast<std::int16_t>(m), true, 0};
  ++keys;
  return key[slot];
}

// Every place from where the shape sets one of the listed pixels: the pixel less each of the
// shape's pixels.
void ReachMaps::makeMap(Map& m) {
  const int words = (SCREEN_WIDTH + m.left + m.right + 63) / 64;
  const int rows = SCREEN_HEIGHT + m.above + m.below;
  for (int r = 0; r < rows; ++r) std::memset(m.bits[r], 0, sizeof m.bits[r][0] * words);
  m.skipped = 0;
  // Each pixel's place as a bit of the map, from the bit of (right, below).
  constexpr std::int32_t ROW_BITS = 64 * WORDS;
  std::int32_t* const offset = scratch.column;
  for (int n = 0; n < m.count; ++n)
    offset[n] = pixelRow[m.first + n] * ROW_BITS + pixelColumn[m.first + n];
  std::uint64_t* const bits = m.bits[0];
  for (int i = 0; i < listed; ++i) {
    const std::int32_t c = static_cast<std::int32_t>(undecided[i] % SCREEN_WIDTH) + m.right;
    const std::int32_t r = static_cast<std::int32_t>(undecided[i] / SCREEN_WIDTH) + m.below;
    const std::int32_t at = r * ROW_BITS + c;
    for (int n = 0; n < m.count; ++n) {
      const auto bit = static_cast<std::uint32_t>(at - offset[n]);
      bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
  }
}

void ReachMaps::refreshNow() {
  std::uint32_t set = 0;
  const std::int64_t left = undecidedPixelCount(set);
  if (left < 0 || left > LISTED) {
    active = made = false;
    return;
  }
  if (made && set == pixelSet && 2 * left > listed) return;
  listed = listUndecidedPixels(undecided, LISTED);
  if (set != pixelSet) maps = 0;  // a new picture, or rows changed hands: its shapes start again
  pixelSet = set;
  active = made = true;
  lookups = 0;
  // The maps that told as many figures set no pixel since they were made as a new map asks for
  // are made again; the others are forgotten, with every shape that had no map.
  const int before = maps;
  int kept = 0, keptPixels = 0;
  for (int m = 0; m < before; ++m) {
    if (map[m].skipped < 2 * static_cast<std::uint32_t>(listed)) continue;
    Map& to = map[kept];
    if (kept != m) {
      std::memmove(pixelColumn + keptPixels, pixelColumn + map[m].first,
                   sizeof pixelColumn[0] * static_cast<std::size_t>(map[m].count));
      std::memmove(pixelRow + keptPixels, pixelRow + map[m].first,
                   sizeof pixelRow[0] * static_cast<std::size_t>(map[m].count));
      to.shape = map[m].shape;
      to.left = map[m].left, to.right = map[m].right, to.above = map[m].above,
      to.below = map[m].below;
      to.count = map[m].count;
    }
    to.first = keptPixels;
    keptPixels += to.count;
    ++kept;
  }
  maps = kept;
  pixelCount = keptPixels;
  keys = 0;
  drawnKey = nullptr;
  for (Key& k : key) k.used = false;
  for (int m = 0; m < maps; ++m) {
    makeMap(map[m]);
    insertKey(map[m].shape, m);
  }
}
