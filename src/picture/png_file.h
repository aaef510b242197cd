// SPDX-License-Identifier: GPL-2.0-only
// png_file.h - pictures as indexed 16-colour PNG files, written through libpng.
//
// The pixels are palette indices 0..15 of the frame (palette.h), one byte each, row by row. A
// file is written under a temporary name in its own directory and renamed over the target only
// when it is complete, so a failure never leaves a half-written picture behind.
// Depends on libpng and the C and C++ standard libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct PngPicture {
  const std::uint8_t* pixels;
  int width, height;
  // tEXt chunks: keyword (1 to 79 Latin-1 characters) and text.
  std::vector<std::pair<std::string, std::string>> text;
};

// Writes the picture to an open stream and flushes it; false, with a message, when that fails.
bool writePng(std::FILE* out, const PngPicture& picture, std::string& error);

// Writes the picture to the file at path (through a temporary file beside it), or to standard
// output when path is "-"; false, with a message naming the path, when that fails.
bool savePng(const std::string& path, const PngPicture& picture, std::string& error);

// Reads an indexed or grey PNG back as one palette index per pixel, with its palette and text
// chunks; for tests and tools. False, with a message, when the file is no such PNG.
struct DecodedPng {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  int bitDepth = 0;
  std::vector<std::pair<std::string, std::string>> text;
};
bool readPng(const std::string& path, DecodedPng& decoded, std::string& error);
