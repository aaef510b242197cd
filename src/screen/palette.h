// SPDX-License-Identifier: GPL-2.0-only
// palette.h - the standard 16-colour palette of the frame's indices, as 0xRRGGBB. Read by the
// SDL backend when it presents the frame and by the picture files.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
