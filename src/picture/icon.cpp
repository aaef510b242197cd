// SPDX-License-Identifier: GPL-2.0-only
// icon.cpp - the centre square of a picture, reduced to an icon.
#include "icon.h"

#include <algorithm>

std::vector<std::uint8_t> reduceToIcon(const std::uint8_t* pixels, int width, int height,
                                       int size) {
  const int side = std::min(width, height);
  const int left = (width - side) / 2, top = (height - side) / 2;
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The source pixels whose centres fall in this icon pixel.
      const int c1 = x * side / size, c2 = (x + 1) * side / size;
      const int r1 = y * side / size, r2 = (y + 1) * side / size;
      int count[16] = {};
      for (int r = r1; r < r2; ++r)
        for (int c = c1; c < c2; ++c)
          ++count[pixels[static_cast<std::size_t>(top + r) * width + left + c] & 15];
      int best = 0;
      for (int colour = 1; colour < 16; ++colour)
        if (count[colour] > count[best] || (best == 0 && count[colour] > 0)) best = colour;
      icon[static_cast<std::size_t>(y) * size + x] = static_cast<std::uint8_t>(best);
    }
  return icon;
}
