// SPDX-License-Identifier: GPL-2.0-only
// fractals: the program.
#include "explorer.h"
#include "program_arguments.h"
#include "sdl_backend.h"

// Settles the arguments and title before start-up, then cycles until the program ends.
int main(int argc, char** argv) {
  handleProgramArguments(argc, argv, "fractals");
  setProgramTitle("fractals");
  startUp();
  mainCycle();
}
