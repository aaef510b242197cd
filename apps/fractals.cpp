// fractals: the program.
#include "explorer.h"
#include "sdl_backend.h"

int main() {
  setProgramTitle("fractals");
  startUp();
  mainCycle();
}
