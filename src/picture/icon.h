// SPDX-License-Identifier: GPL-2.0-only
// icon.h - a square icon from a picture of palette indices.
#pragma once

#include <cstdint>
#include <vector>

// The centre square of the picture (width x height palette indices, row by row) reduced to
// size x size: each icon pixel takes the colour most frequent among the non-black pixels it
// covers, black only where all are black, so that lines thinner than an icon pixel stay
// visible. The size is at most the picture's shorter side.
std::vector<std::uint8_t> reduceToIcon(const std::uint8_t* pixels, int width, int height, int size);
