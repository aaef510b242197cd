// SPDX-License-Identifier: GPL-2.0-only
// fractals_bench.cpp - the time of whole pictures: the program's way and the plain way.
//
// BM_Picture/NIV/FIG: clear, walk and every figure into the frame, the other settings at their
// start-up values. BM_PictureContrMax with CONTR 1.0000001 (most nodes off the screen, circles
// of about 80 px), BM_PictureZeroAngles with HOEK1 = HOEK3 = 0 (every node of a level on one
// point). BM_PictureOneThread, BM_PictureContrMaxOneThread, BM_PictureZeroAnglesOneThread: the
// same pictures drawn by one thread only. BM_PlainPicture/NIV/FIG:
// the plain evaluation of the same picture, for the ratio. BM_SlowestSetting/i: the slowest
// settings known (key_settings.h), reached by their keys, one thread; BM_SlowestSettingTwoThreads
// the same with the second drawing thread where the machine has one.
#include <benchmark/benchmark.h>

#include <string>

#include "explorer.h"
#include "fast_renderer.h"
#include "frame.h"
#include "headless.h"
#include "key_settings.h"
#include "plain_picture.h"

namespace {

// Fresh start-up with the headless screen, then the keys that reach the wanted settings.
void setUp(float NIV, float FIG, int contrSteps, bool zeroAngles) {
  state = Explorer{};
  headlessReset();
  headlessScript({"x"});
  startUp();
  for (int i = 0; i < contrSteps; ++i) headlessScriptKey(std::string("\0M", 2));
  for (int i = 0; zeroAngles && i < 9; ++i) headlessScript({"1", "5"});
  while (headlessScriptLeft() > 0) readKeyCommand();
  state.settings.NIV = NIV;
  state.settings.FIG = FIG;
}

void picture(benchmark::State& bench, int contrSteps, bool zeroAngles, bool oneThread = false) {
  setUp(static_cast<float>(bench.range(0)), static_cast<float>(bench.range(1)), contrSteps,
        zeroAngles);
  if (oneThread) setFastRendererThreads(1);
  for (auto _ : bench) {
    drawPicture();
    benchmark::DoNotOptimize(screenState.pixel[240][320]);
  }
  bench.counters["figures/s"] = benchmark::Counter(
      static_cast<double>(bench.iterations()) * ((std::pow(3.0, bench.range(0) + 1) - 1) / 2),
      benchmark::Counter::kIsRate);
}

void BM_Picture(benchmark::State& bench) {
  picture(bench, 0, false);
}
void BM_PictureContrMax(benchmark::State& bench) {
  picture(bench, 10, false);
}
void BM_PictureZeroAngles(benchmark::State& bench) {
  picture(bench, 0, true);
}
// The same pictures drawn by one thread only.
void BM_PictureOneThread(benchmark::State& bench) {
  picture(bench, 0, false, true);
}
void BM_PictureContrMaxOneThread(benchmark::State& bench) {
  picture(bench, 10, false, true);
}
void BM_PictureZeroAnglesOneThread(benchmark::State& bench) {
  picture(bench, 0, true, true);
}

void slowestSetting(benchmark::State& bench, bool oneThread) {
  const KeySetting s = slowestSettings().at(static_cast<std::size_t>(bench.range(0)));
  bench.SetLabel(describe(s));
  applyKeySetting(s);
  if (oneThread) setFastRendererThreads(1);
  for (auto _ : bench) {
    drawPicture();
    benchmark::DoNotOptimize(screenState.pixel[240][320]);
  }
}
void BM_SlowestSetting(benchmark::State& bench) {
  slowestSetting(bench, true);
}
void BM_SlowestSettingTwoThreads(benchmark::State& bench) {
  slowestSetting(bench, false);
}

void BM_PlainPicture(benchmark::State& bench) {
  PlainSettings s;
  s.NIV = static_cast<float>(bench.range(0));
  s.FIG = static_cast<float>(bench.range(1));
  static PlainFrame frame;
  for (auto _ : bench) {
    plainPicture(s, frame);
    benchmark::DoNotOptimize(frame[240][320]);
  }
}

void allFigures(benchmark::internal::Benchmark* b) {
  for (int fig = 0; fig < 8; ++fig) b->Args({15, fig});
}

}  // namespace

BENCHMARK(BM_Picture)
    ->Args({6, 6})
    ->Args({10, 6})
    ->Apply(allFigures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureContrMax)->Apply(allFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureZeroAngles)->Apply(allFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureOneThread)->Apply(allFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureContrMaxOneThread)->Apply(allFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureZeroAnglesOneThread)->Apply(allFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowestSetting)
    ->DenseRange(0, static_cast<int>(slowestSettings().size()) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowestSettingTwoThreads)
    ->DenseRange(0, static_cast<int>(slowestSettings().size()) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPicture)
    ->Args({15, 6})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
