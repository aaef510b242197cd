// SPDX-License-Identifier: GPL-2.0-only
// program_arguments.h - the command line of fractals and fractals2: none to run, --help and
// --version to ask, anything else refused before a window opens.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FRACTALS_VERSION
#define FRACTALS_VERSION "unknown"
#endif

// Returns when there are no arguments; otherwise prints and ends the process: --help and
// --version on standard output with status 0, any other argument as one line on standard error
// with status 2.
inline void handleProgramArguments(int argc, char** argv, const char* program) {
  if (argc <= 1) return;
  const char* argument = argv[1];
  if (argc == 2 && std::strcmp(argument, "--help") == 0) {
    std::printf(
        "Usage: %s\n"
        "Draws a three-branch fractal tree full-screen; one key changes one setting and the\n"
        "whole tree is drawn again. The intro screen and the info line are in Dutch.\n"
        "\n"
        "Any key closes the intro screen. The space bar ends the program.\n"
        "\n"
        "  cursor up / down      NIV, the deepest level drawn (1 to 15)\n"
        "  cursor right / left   CONTR, the contraction factor (0.25 to 1.00)\n"
        "  1 / 3                 HOEK1, the turn of branch 1 (0 to -360 degrees)\n"
        "  2 / 5                 HOEK3, the turn of branch 3 (0 to +360 degrees)\n"
        "  ENTER                 next base figure FIG (0 to 7), SCALE back to 1\n"
        "  + / -                 SCALE, the figure scale (0.5 to 2.0)\n"
        "  i                     info line on or off\n"
        "  ESCAPE                the intro screen again\n"
        "  space bar             end\n"
        "  Alt+Enter             full-screen or a window\n"
        "\n"
        "Options (the program itself takes none):\n"
        "  --help                this text\n"
        "  --version             the version\n"
        "\n"
        "fractals-picture(6) writes any picture as a PNG file.\n",
        program);
  } else if (argc == 2 && std::strcmp(argument, "--version") == 0) {
    std::printf("%s %s\n", program, FRACTALS_VERSION);
  } else {
    // The first argument that is not a lone --help or --version.
    const bool knownFirst =
        std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
    std::fprintf(stderr, "%s: unexpected argument \"%s\" (see %s --help)\n", program,
                 knownFirst ? argv[2] : argument, program);
    std::exit(2);
  }
  std::fflush(stdout);
  std::exit(std::ferror(stdout) ? 1 : 0);
}
