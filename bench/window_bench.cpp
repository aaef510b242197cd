// window_bench.cpp - what presenting in the real window costs a deep picture.
//
// BM_WindowPicture/NIV/FIG draws whole pictures with the SDL backend in a real window, which
// presents the frame now and then while drawing; BM_WindowPictureUnpresented draws the same
// without those presents. Needs a display (scripts/bench.sh starts Xvfb when there is none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "explorer.h"
#include "frame.h"
#include "key_buffer.h"
#include "sdl_backend.h"

namespace {

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  setProgramTitle("fractals_window_bench");
  pushKey("x");  // closes the intro screen
  startUp();
}

void picture(benchmark::State& bench, bool presenting) {
  startOnce();
  setPresentWhileDrawing(presenting);
  state.settings.NIV = static_cast<float>(bench.range(0));
  state.settings.FIG = static_cast<float>(bench.range(1));
  for (auto _ : bench) {
    drawPicture();
    benchmark::DoNotOptimize(screenState.pixel[240][320]);
  }
}

void BM_WindowPicture(benchmark::State& bench) {
  picture(bench, true);
}
void BM_WindowPictureUnpresented(benchmark::State& bench) {
  picture(bench, false);
}

}  // namespace

BENCHMARK(BM_WindowPicture)
    ->Args({15, 6})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WindowPictureUnpresented)
    ->Args({15, 6})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "fractals_window_bench: needs a display (DISPLAY is not set)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
