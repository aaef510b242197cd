// fractals2: the same program; row 11 of its intro screen is fixed text.
#include "explorer.h"
#include "sdl_backend.h"

int main() {
  setProgramTitle("fractals2");
  state.fixedFigureRow = true;
  startUp();
  mainCycle();
}
