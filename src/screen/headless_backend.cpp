// SPDX-License-Identifier: GPL-2.0-only
// headless_backend.cpp - the backend for tests: scripted keys, a clock the test moves, and an
// endProgram that the test can observe.
#include <deque>
#include <string>

#include "backend.h"
#include "headless.h"
#include "key_buffer.h"

namespace {

// Serves the backend calls from one shared state that the test calls fill: each wait for a key
// moves at most one script entry into the key ring, and each clock reading advances the time.
struct Headless {
  std::deque<std::string> script;
  double clock = 0;
  double step = 0;
  long ticks = 0;
};

Headless headless;

}  // namespace

void headlessReset() {
  headless.script.clear();
  headless.clock = headless.step = 0;
  headless.ticks = 0;
  clearKeys();
}

void headlessScript(std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) headlessScriptKey(key);
}

void headlessScriptKey(std::string_view key) {
  headless.script.emplace_back(key);
}

void headlessSetClock(double seconds, double step) {
  headless.clock = seconds;
  headless.step = step;
}

long headlessTickCount() {
  return headless.ticks;
}

std::size_t headlessScriptLeft() {
  return headless.script.size();
}

void backendOpen() {}

void backendTick() {
  ++headless.ticks;
}

void backendWaitForClock() {}

void backendWaitForKey() {
  // Keys still in the ring go first, so the script keeps its entry for a later wait.
  if (pendingKeyCount() > 0) return;
  if (headless.script.empty()) throw ScriptEnded{};
  // An empty entry is popped without a push, so that wait yields no key.
  if (!headless.script.front().empty()) pushKey(headless.script.front());
  headless.script.pop_front();
}

double backendSecondsSinceMidnight() {
  double now = headless.clock;
  headless.clock += headless.step;
  // With step 1, a reading of 86399.5 is followed by 0.5.
  if (headless.clock >= 86400) headless.clock -= 86400;
  return now;
}

void backendEnd(int status) {
  throw ProgramEnded{status};
}
