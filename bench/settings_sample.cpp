// SPDX-License-Identifier: GPL-2.0-only
// settings_sample.cpp - the time of pictures over settings a user reaches by the keys.
//
// Draws a seeded random sample of reachable settings (every figure, each of the 49 floats of
// either angle, every CONTR and SCALE value; key_settings.h) and the table of the slowest known
// settings, and prints the median, the 90th percentile and the slowest time of the sample and
// its slowest settings. One drawing thread unless --threads=2.
//   fractals_sample [--count=200] [--seed=20261224] [--niv=15] [--threads=1] [--heavy]
//                   [--show=10] [--repetitions=3] [--all] [--pick=N]
// --heavy draws three settings in four from CONTR 0.85 and more and SCALE 1.5 and more (for a
// wider search of slow settings); --all prints every setting's time, in sample order;
// --pick=N draws only the N-th setting of the sample (from 0). Each setting
// is drawn --repetitions times (once when a picture takes over a second) and its median kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "explorer.h"
#include "fast_renderer.h"
#include "key_settings.h"

namespace {

struct Timed {
  KeySetting setting;
  double ms;
};

double drawMilliseconds(const KeySetting& s, int threads, int repetitions) {
  applyKeySetting(s);
  setFastRendererThreads(threads);
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    drawPicture();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count());
    if (took.count() > 1000) break;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The value at fraction q of the sorted times (nearest rank).
double quantile(const std::vector<Timed>& sorted, double q) {
  const std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()) + 0.999);
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1].ms;
}

int option(int argc, char** argv, const char* name, int fallback) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
      return std::atoi(argv[i] + length + 1);
  return fallback;
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = option(argc, argv, "--count", 200);
  const int seed = option(argc, argv, "--seed", 20261224);
  const int niv = option(argc, argv, "--niv", 15);
  const int threads = option(argc, argv, "--threads", 1);
  const int show = option(argc, argv, "--show", 10);
  const int repetitions = std::max(1, option(argc, argv, "--repetitions", 3));
  const bool heavy = flag(argc, argv, "--heavy");
  const int pick = option(argc, argv, "--pick", -1);

  std::printf("the slowest known settings (%d thread%s):\n", threads, threads < 2 ? "" : "s");
  for (KeySetting s : slowestSettings()) {
    if (pick >= 0) break;
    s.NIV = niv;
    std::printf("  %9.2f ms  %s\n", drawMilliseconds(s, threads, repetitions), describe(s).c_str());
  }

  std::mt19937 random(static_cast<unsigned>(seed));
  std::vector<Timed> sample;
  for (int n = 0; n < count; ++n) {
    const KeySetting s = randomKeySetting(random, niv, heavy);
    if (pick >= 0 && n != pick) continue;
    sample.push_back({s, drawMilliseconds(s, threads, repetitions)});
  }
  if (flag(argc, argv, "--all"))
    for (const Timed& t : sample)
      std::printf("  %9.2f ms  %s\n", t.ms, describe(t.setting).c_str());
  std::sort(sample.begin(), sample.end(),
            [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
  std::printf(
      "%d random settings%s, seed %d, NIV %d: median %.2f ms, 90th percentile %.2f ms, "
      "slowest %.2f ms\n",
      count, heavy ? " (heavy)" : "", seed, niv, quantile(sample, 0.5), quantile(sample, 0.9),
      sample.back().ms);
  int over = 0;
  for (const Timed& t : sample) over += t.ms > 100 ? 1 : 0;
  std::printf("over 100 ms: %d; the slowest:\n", over);
  for (int i = 0; i < show && i < static_cast<int>(sample.size()); ++i) {
    const Timed& t = sample[sample.size() - 1 - i];
    std::printf("  %9.2f ms  %s\n", t.ms, describe(t.setting).c_str());
  }
  return 0;
}
