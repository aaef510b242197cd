// SPDX-License-Identifier: GPL-2.0-only
// fractals2: the same program; row 11 of its intro screen is fixed text.
#include "explorer.h"
#include "program_arguments.h"
#include "sdl_backend.h"

int main(int argc, char** argv) {
  handleProgramArguments(argc, argv, "fractals2");
  setProgramTitle("fractals2");
  state.fixedFigureRow = true;
  startUp();
  mainCycle();
}
