// window_bench.cpp - what presenting in the real window costs a deep picture.
//
// BM_WindowPicture/NIV/FIG draws whole pictures with the SDL backend in a real window, which
// presents the frame now and then while drawing; BM_WindowPictureUnpresented draws the same
// without those presents. The ContrMax variants have CONTR 1.0000001 (longer pictures). Needs a
// display (scripts/bench.sh starts Xvfb when there is none).
#include <benchmark/benchmark.h>

#include <chrono>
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

// As in the program's cycle, every picture follows a wait (here a reading of the clock, which
// presents what changed and waits a moment); only the picture is timed.
void picture(benchmark::State& bench, bool presenting, int contrSteps = 0) {
  startOnce();
  setPresentWhileDrawing(presenting);
  state.settings.NIV = static_cast<float>(bench.range(0));
  state.settings.FIG = static_cast<float>(bench.range(1));
  float contr = 0.5f;
  for (int i = 0; i < contrSteps; ++i)
    contr = static_cast<float>(static_cast<long double>(contr) + 0.05f);
  state.settings.CONTR = contr;
  rebuildLevelTable();
  for (auto _ : bench) {
    secondsSinceMidnight();
    const auto start = std::chrono::steady_clock::now();
    drawPicture();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bench.SetIterationTime(took.count());
    benchmark::DoNotOptimize(screenState.pixel[240][320]);
  }
}

void BM_WindowPicture(benchmark::State& bench) {
  picture(bench, true);
}
void BM_WindowPictureUnpresented(benchmark::State& bench) {
  picture(bench, false);
}
// CONTR 1.0000001: pictures long enough to be presented while they are drawn.
void BM_WindowPictureContrMax(benchmark::State& bench) {
  picture(bench, true, 10);
}
void BM_WindowPictureContrMaxUnpresented(benchmark::State& bench) {
  picture(bench, false, 10);
}

}  // namespace

BENCHMARK(BM_WindowPicture)
    ->Args({15, 6})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WindowPictureUnpresented)
    ->Args({15, 6})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WindowPictureContrMax)
    ->Args({15, 0})
    ->Args({15, 7})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WindowPictureContrMaxUnpresented)
    ->Args({15, 0})
    ->Args({15, 7})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
