// SPDX-License-Identifier: GPL-2.0-only
// window_bench.cpp - what presenting in the real window costs a deep picture.
//
// BM_WindowPicture/NIV/FIG draws whole pictures with the SDL backend in a real window, which
// presents the frame now and then while drawing; BM_WindowPictureUnpresented draws the same
// without those presents. BM_WindowPresentCost/NIV/FIG/CONTR-steps alternates the two and
// compares their medians. Needs a
// display (scripts/bench.sh starts Xvfb when there is none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Settings of one benchmark: NIV and FIG from its arguments, CONTR after `contrSteps` steps up.
void settings(benchmark::State& bench, int contrSteps) {
  startOnce();
  state.settings.NIV = static_cast<float>(bench.range(0));
  state.settings.FIG = static_cast<float>(bench.range(1));
  float contr = 0.5f;
  for (int i = 0; i < contrSteps; ++i)
    contr = static_cast<float>(static_cast<long double>(contr) + 0.05f);
  state.settings.CONTR = contr;
  rebuildLevelTable();
}

// One picture as in the program's cycle: after a wait (here a reading of the clock, which
// presents what changed and waits a moment); only the picture is timed, in seconds.
double timedPicture(bool presenting) {
  setPresentWhileDrawing(presenting);
  secondsSinceMidnight();
  const auto start = std::chrono::steady_clock::now();
  drawPicture();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(screenState.pixel[240][320]);
  return took.count();
}

void picture(benchmark::State& bench, bool presenting, int contrSteps = 0) {
  settings(bench, contrSteps);
  for (auto _ : bench) bench.SetIterationTime(timedPicture(presenting));
}

void BM_WindowPicture(benchmark::State& bench) {
  picture(bench, true);
}
void BM_WindowPictureUnpresented(benchmark::State& bench) {
  picture(bench, false);
}

// The cost of presenting, measured against drift: every iteration draws the picture once with
// presents and once without, and the counters give the medians of each and their ratio. The
// third argument is the number of CONTR steps up (10: CONTR 1.0000001, longer pictures).
void BM_WindowPresentCost(benchmark::State& bench) {
  settings(bench, static_cast<int>(bench.range(2)));
  std::vector<double> with, without;
  for (auto _ : bench) {
    const double presented = timedPicture(true);
    without.push_back(timedPicture(false));
    with.push_back(presented);
    bench.SetIterationTime(presented);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double presentedMs = median(with) * 1e3, unpresentedMs = median(without) * 1e3;
  bench.counters["presented_ms"] = presentedMs;
  bench.counters["unpresented_ms"] = unpresentedMs;
  bench.counters["ratio"] = unpresentedMs > 0 ? presentedMs / unpresentedMs : 0;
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
BENCHMARK(BM_WindowPresentCost)
    ->Args({15, 6, 0})
    ->Args({15, 0, 0})
    ->Args({15, 0, 10})
    ->Args({15, 7, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);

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
