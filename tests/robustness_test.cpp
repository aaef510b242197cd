// SPDX-License-Identifier: GPL-2.0-only
// robustness_test.cpp - the explorer as a user treats it: long random key sessions, keys typed
// ahead in floods, a clock that passes midnight, and no heap use once it has started.
//
// Everything runs the real cycle on the headless backend: drawPicture(), then readKeyCommand()
// with the key scripted. Global operator new is replaced here by a counting version, so the test
// can tell whether the explorer allocates after start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "key_buffer.h"
#include "screen.h"

// ---------------------------------------------------------------------------------------------
// Counting allocation: every form of operator new counts one call; the deletes match them.

namespace {

std::atomic<long> newCalls{0};

void* allocate(std::size_t size) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void* allocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocateOrNull(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocateOrNull(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocateAligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAlignedOrNull(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAlignedOrNull(n, a);
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Keeps the optimiser from removing an allocation whose pointer goes nowhere.
void escape(void* p) {
  asm volatile("" : : "g"(p) : "memory");
}

const std::string UP("\0H", 2), DOWN("\0P", 2), RIGHT("\0M", 2), LEFT("\0K", 2);
const std::string ENTER = "\r", ESCAPE = "\x1b", SPACE = " ";

// The thirteen commands that keep the program running; the space bar is the fourteenth.
const std::vector<std::string> COMMANDS = {UP,  DOWN, RIGHT, LEFT,   "3", "1",  "5",
                                           "2", "+",  "-",   ESCAPE, "i", ENTER};

std::string describe(std::string_view key) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : key) {
    if (c >= 0x21 && c < 0x7F && c != '"' && c != '\\') {
      out << c;
    } else {
      static const char* hex = "0123456789abcdef";
      out << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  out << '"';
  return out.str();
}

// Ends the process with a message when a test stops making progress: a picture or a wait that
// never returns is a failure too, and should not sit until the test runner's own time-out.
class HangGuard {
 public:
  HangGuard(std::string what, int seconds) : what_(std::move(what)), seconds_(seconds) {
    thread_ = std::thread([this] { watch(); });
  }
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void progress(long step) { step_.store(step, std::memory_order_relaxed); }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    long seen = -1;
    int still = 0;
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) {
      const long now = step_.load(std::memory_order_relaxed);
      still = now == seen ? still + 1 : 0;
      seen = now;
      if (still < seconds_) continue;
      std::fprintf(stderr, "%s: no progress for %d s at step %ld; it hangs\n", what_.c_str(),
                   seconds_, now);
      std::fflush(nullptr);
      std::_Exit(1);  // the hung thread cannot be stopped or joined
    }
  }

  std::string what_;
  int seconds_;
  std::atomic<long> step_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// A fresh program: the record all zero as before any start-up, the intro closed by one key.
class Robustness : public ::testing::Test {
 protected:
  void SetUp() override {
    headlessReset();
    std::memset(&state, 0, sizeof state);
  }
  void TearDown() override { headlessReset(); }
  static void start() {
    headlessScript({"k"});
    startUp();
  }
};

// The text of row r (1-based), empty cells as spaces, trailing spaces kept up to `length`.
std::string textRow(int row, int length) {
  std::string s;
  for (int c = 0; c < length; ++c) {
    const unsigned char ch = screenState.text[row - 1][c].character;
    s += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// What the settings may hold, and how one key may move them.

struct Snapshot {
  Settings settings;
  BranchTable branches;
};

Snapshot snapshot() {
  return {state.settings, state.branchTable};
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

long double degreesOf(float turn) {
  return turn * 180.0L / 3.14159265358979323846L;
}

// Every value a setting stepped from its default can reach, by the key commands' rule: a step added
// in extended precision and stored as float, taken only while the bound test passes.
std::set<float> reachable(float start, float step, float lower, float upper) {
  std::set<float> seen{start};
  std::vector<float> todo{start};
  while (!todo.empty()) {
    const float v = todo.back();
    todo.pop_back();
    for (int direction : {+1, -1}) {
      if (direction > 0 && !(v < upper)) continue;
      if (direction < 0 && !(v > lower)) continue;
      const float next = static_cast<float>(static_cast<long double>(v) + direction * step);
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return seen;
}

const std::set<float>& contrValues() {
  static const std::set<float> values = reachable(0.5f, 0.05f, 0.25f, 1);
  return values;
}

const std::set<float>& scaleValues() {
  static const std::set<float> values = reachable(1, 0.1f, 0.5f, 2);
  return values;
}

TEST(RobustnessValues, SixteenForContrAndScaleWithTheirKnownEnds) {
  ASSERT_EQ(contrValues().size(), 16u);
  EXPECT_EQ(*contrValues().begin(), 0.24999996f);
  EXPECT_EQ(*contrValues().rbegin(), 1.0000001f);
  ASSERT_EQ(scaleValues().size(), 16u);
  EXPECT_EQ(*scaleValues().begin(), 0.49999991f);
  EXPECT_EQ(*scaleValues().rbegin(), 2.0000002f);
}

bool whole(float v) {
  return std::nearbyint(v) == v;
}

bool nearTenDegrees(float turn) {
  const long double d = degreesOf(turn);
  return std::fabs(d - 10 * std::nearbyint(d / 10)) < 1e-3L;
}

// Empty when every setting is within its range and on its grid.
std::string rangeFault() {
  const Settings& s = state.settings;
  const BranchTable& t = state.branchTable;
  std::ostringstream why;
  why.precision(9);
  if (!(whole(s.FIG) && s.FIG >= 0 && s.FIG <= 7)) why << "FIG " << s.FIG << "; ";
  if (!(whole(s.NIV) && s.NIV >= 1 && s.NIV <= 15)) why << "NIV " << s.NIV << "; ";
  if (!(s.CONTR >= 0.24999996f && s.CONTR <= 1.0000001f) || !contrValues().count(s.CONTR))
    why << "CONTR " << s.CONTR << "; ";
  if (!(s.SCALE >= 0.49999991f && s.SCALE <= 2.0000002f) || !scaleValues().count(s.SCALE))
    why << "SCALE " << s.SCALE << "; ";
  if (!(s.INFO == 0 || s.INFO == 1)) why << "INFO " << s.INFO << "; ";
  if (!(t.turn[1] >= -6.2831845f && t.turn[1] < 0) || !nearTenDegrees(t.turn[1]))
    why << "HOEK1 " << t.turn[1] << "; ";
  if (!(t.turn[3] > 0 && t.turn[3] <= 6.2831845f) || !nearTenDegrees(t.turn[3]))
    why << "HOEK3 " << t.turn[3] << "; ";
  if (t.turn[0] != 0 || t.turn[2] != 0) why << "turn 0 or 2 changed; ";
  const float colours[] = {11, 10, 15, 12};
  for (int b = 0; b <= BRANCH_COUNT; ++b)
    if (t.colour[b] != colours[b]) why << "colour " << b << " is " << t.colour[b] << "; ";
  // The level table must be the one the current CONTR gives.
  const LevelTable kept = state.levelTable;
  rebuildLevelTable();
  if (std::memcmp(&kept, &state.levelTable, sizeof kept) != 0) why << "LevelTable stale; ";
  if (kept.size[0] != ROOT_SIZE) why << "LevelTable.size[0] " << kept.size[0] << "; ";
  return why.str();
}

// Empty when the walk is back at rest and the frame holds only palette indices.
std::string pictureFault() {
  std::ostringstream why;
  if (state.currentLevel != 0) why << "currentLevel " << state.currentLevel << "; ";
  for (int l = 0; l <= MAX_LEVEL; ++l)
    if (state.branchCursor[l] != 0)
      why << "branchCursor[" << l << "] " << state.branchCursor[l] << "; ";
  // Eight pixels at a time: any high nibble set is a value above 15.
  const unsigned char* p = &screenState.pixel[0][0];
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < sizeof screenState.pixel; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    high |= word;
  }
  if (high & 0xF0F0F0F0F0F0F0F0ull) why << "a pixel outside 0..15; ";
  for (int r = 0; r < TEXT_ROWS; ++r)
    for (int c = 0; c < TEXT_COLUMNS; ++c)
      if (screenState.text[r][c].colour > 15) why << "text colour at " << r + 1 << "," << c + 1;
  return why.str();
}

// Empty when the key moved exactly what it commands, in the commanded direction, by one step
// (or not at all at a bound). The bounds are tested at nominal midpoints, well away from every
// reachable value, so this does not depend on the last bits of the arithmetic.
std::string keyFault(const std::string& key, const Snapshot& before, const Snapshot& after) {
  const Settings &b = before.settings, &a = after.settings;
  const float hb1 = before.branches.turn[1], ha1 = after.branches.turn[1];
  const float hb3 = before.branches.turn[3], ha3 = after.branches.turn[3];
  enum { F, N, C, S, I, H1, H3 };
  bool mayChange[7] = {};
  std::ostringstream why;
  why.precision(9);
  auto stepped = [&](float from, float to, long double delta, long double tolerance) {
    return std::fabs(static_cast<long double>(to) - from - delta) < tolerance;
  };
  auto angleStepped = [&](float from, float to, long double delta) {
    return std::fabs(degreesOf(to) - degreesOf(from) - delta) < 1e-3L;
  };
  if (key == UP || key == DOWN) {
    mayChange[N] = true;
    const bool up = key == UP;
    const float want = up ? (b.NIV < 15 ? b.NIV + 1 : b.NIV) : (b.NIV > 1 ? b.NIV - 1 : b.NIV);
    if (a.NIV != want) why << "NIV " << b.NIV << " -> " << a.NIV << "; ";
  } else if (key == RIGHT || key == LEFT) {
    mayChange[C] = true;
    const bool moves = key == RIGHT ? b.CONTR < 0.975f : b.CONTR > 0.275f;
    const long double delta = !moves ? 0 : key == RIGHT ? 0.05L : -0.05L;
    if (!stepped(b.CONTR, a.CONTR, delta, 1e-6L)) why << "CONTR " << b.CONTR << " -> " << a.CONTR;
  } else if (key == "+" || key == "-") {
    mayChange[S] = true;
    const bool moves = key == "+" ? b.SCALE < 1.95f : b.SCALE > 0.55f;
    const long double delta = !moves ? 0 : key == "+" ? 0.1L : -0.1L;
    if (!stepped(b.SCALE, a.SCALE, delta, 1e-6L)) why << "SCALE " << b.SCALE << " -> " << a.SCALE;
  } else if (key == "3" || key == "1") {
    mayChange[H1] = true;
    const long double d = degreesOf(hb1);
    const long double delta = key == "3" ? (d > -355 ? -10 : 0) : (d < -5 ? 10 : 0);
    if (!angleStepped(hb1, ha1, delta)) why << "HOEK1 " << hb1 << " -> " << ha1;
  } else if (key == "5" || key == "2") {
    mayChange[H3] = true;
    const long double d = degreesOf(hb3);
    const long double delta = key == "5" ? (d > 5 ? -10 : 0) : (d < 355 ? 10 : 0);
    if (!angleStepped(hb3, ha3, delta)) why << "HOEK3 " << hb3 << " -> " << ha3;
  } else if (key == ENTER) {
    mayChange[F] = mayChange[S] = true;
    if (a.FIG != std::fmod(b.FIG + 1, 8.0f) || a.SCALE != 1)
      why << "ENTER: FIG " << b.FIG << " -> " << a.FIG << ", SCALE " << a.SCALE << "; ";
  } else if (key == "i") {
    mayChange[I] = true;
    if (a.INFO != 1 - b.INFO) why << "INFO " << b.INFO << " -> " << a.INFO << "; ";
  }
  const float was[7] = {b.FIG, b.NIV, b.CONTR, b.SCALE, b.INFO, hb1, hb3};
  const float is[7] = {a.FIG, a.NIV, a.CONTR, a.SCALE, a.INFO, ha1, ha3};
  const char* names[7] = {"FIG", "NIV", "CONTR", "SCALE", "INFO", "HOEK1", "HOEK3"};
  for (int f = 0; f < 7; ++f)
    if (!mayChange[f] && !sameBits(was[f], is[f])) why << names[f] << " changed; ";
  return why.str();
}

// ---------------------------------------------------------------------------------------------
// Soak: long random sessions.

// Random key strings: the commands weighted up, every single byte, every extended code.
class KeyGenerator {
 public:
  explicit KeyGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string any() {
    const unsigned r = pick(100);
    if (r < 55) return COMMANDS[pick(COMMANDS.size())];
    if (r < 56) return SPACE;
    if (r < 78) return std::string(1, static_cast<char>(pick(256)));
    return std::string{'\0', static_cast<char>(pick(256))};
  }

  unsigned pick(std::size_t n) { return static_cast<unsigned>(rng_() % n); }

 private:
  std::mt19937 rng_;
};

class RobustnessSoak : public Robustness, public ::testing::WithParamInterface<std::uint32_t> {};

// 4 sessions of 25,000 keys each, 100,000 keys in all; separate tests so that ctest can run them
// side by side.
constexpr int SOAK_KEYS = 25000;
// NIV is held at or below this, so that a picture takes at most 364 figures.
constexpr float SOAK_NIV = 5;
// Keys of each deep session.
constexpr int DEEP_SOAK_KEYS = 400;

// The bounds a soak keeps its pictures within: NIV from nivLow to nivHigh, CONTR below
// contrHigh (a key that would leave them is turned into the opposite command).
struct SoakBounds {
  int keys;
  float nivLow, nivHigh, contrHigh;
  bool rarePathsCertain;  // the session is long enough that the space bar and ESCAPE come
};

void soak(std::uint32_t seed, const SoakBounds& bounds) {
  SCOPED_TRACE("std::mt19937 seed " + std::to_string(seed));
  KeyGenerator keys(seed);
  HangGuard guard("soak with seed " + std::to_string(seed), 60);
  headlessScript({"k"});
  startUp();
  for (int n = 0; state.settings.NIV < bounds.nivLow && n < MAX_LEVEL; ++n) {
    headlessScript({UP});
    readKeyCommand();
  }
  // The clock starts five minutes before midnight, so that the prompt waits pass it too.
  headlessSetClock(86100, 0.125);
  drawPicture();
  ASSERT_EQ(rangeFault(), "");
  ASSERT_EQ(pictureFault(), "");

  std::deque<std::string> recent;  // the last keys, printed with a failure
  int ended = 0, intros = 0;
  for (int n = 0; n < bounds.keys; ++n) {
    guard.progress(n);
    std::string key = keys.any();
    if (key == UP && state.settings.NIV >= bounds.nivHigh) key = DOWN;
    if (key == DOWN && state.settings.NIV <= bounds.nivLow) key = UP;
    if (key == RIGHT && state.settings.CONTR >= bounds.contrHigh) key = LEFT;
    recent.push_back(describe(key));
    if (recent.size() > 8) recent.pop_front();
    // Now and then the explorer has to wait for the key.
    if (keys.pick(20) == 0) headlessScript({""});
    headlessScript({key});
    if (key == ESCAPE) {
      // The intro screen blinks its prompt a few times, then any key closes it.
      const unsigned waits = keys.pick(3);
      for (unsigned w = 0; w < waits; ++w) headlessScript({""});
      const std::string closing = keys.any();
      headlessScript({closing});
      recent.push_back("(closes intro) " + describe(closing));
      ++intros;
    }

    const Snapshot before = snapshot();
    bool programEnded = false, scriptEnded = false;
    int status = -1;
    try {
      readKeyCommand();
    } catch (const ProgramEnded& e) {
      programEnded = true;
      status = e.status;
    } catch (const ScriptEnded&) {
      scriptEnded = true;
    }
    const Snapshot after = snapshot();

    std::string why;
    if (scriptEnded) why += "read more keys than were typed; ";
    if (programEnded != (key == SPACE)) why += programEnded ? "ended; " : "did not end; ";
    if (programEnded && status != 0) why += "exit status " + std::to_string(status) + "; ";
    if (headlessScriptLeft() != 0 || pendingKeyCount() != 0) why += "keys left unread; ";
    why += keyFault(key, before, after);
    if (why.empty()) {
      // Keep going after the space bar with the state as it was left: a new run of the cycle.
      ended += programEnded;
      drawPicture();
      why = rangeFault() + pictureFault();
    }
    if (!why.empty()) {
      std::string last;
      for (const std::string& k : recent) last += k + " ";
      ADD_FAILURE() << "after key #" << n << " " << describe(key) << ": " << why
                    << "\n  last keys: " << last;
      return;
    }
  }
  if (!bounds.rarePathsCertain) return;
  // The weights make both rare paths certain within a session.
  EXPECT_GT(ended, 0);
  EXPECT_GT(intros, 0);
}

TEST_P(RobustnessSoak, EveryKeyKeepsSettingsInRangeAndThePictureSound) {
  soak(GetParam(), {SOAK_KEYS, 0, SOAK_NIV, 2, true});
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RobustnessSoak,
                         ::testing::Values(20240501u, 7u, 1993u, 4242424u));

// Deep pictures: NIV 12 to 15, every other setting free but CONTR held at or below 0.6, so
// that every picture stays short (the slowest settings, CONTR near 1 with large figures, take
// up to seconds at NIV 15). scripts/test.sh runs these under the sanitizers too.
class RobustnessDeepSoak : public Robustness,
                           public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RobustnessDeepSoak, DeepPicturesKeepSettingsInRangeAndThePictureSound) {
  soak(GetParam(), {DEEP_SOAK_KEYS, 12, 15, 0.6f, false});
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RobustnessDeepSoak, ::testing::Values(12u, 1315u));

// ---------------------------------------------------------------------------------------------
// No heap allocation once the program has started.

struct Step {
  std::string key;
  std::vector<std::string> intro;  // for ESCAPE: what the intro screen reads before it closes
};

void repeat(std::vector<Step>& steps, const std::string& key, int times) {
  for (int i = 0; i < times; ++i) steps.push_back({key, {}});
}

TEST_F(Robustness, NoHeapAllocationAfterStartUp) {
  {  // The counter sees an allocation.
    const long before = newCalls.load();
    int* p = new int(7);
    escape(p);
    delete p;
    ASSERT_EQ(newCalls.load() - before, 1);
  }
  start();
  headlessSetClock(0, 0.125);

  std::vector<Step> steps;
  steps.push_back({"i", {}});  // info line on
  repeat(steps, DOWN, 6);      // NIV 1, and the lower bound
  repeat(steps, ENTER, 8);     // every figure
  repeat(steps, UP, 2);        // NIV 3
  repeat(steps, ENTER, 8);
  repeat(steps, "+", 12);  // SCALE to its top and past it
  repeat(steps, "-", 17);
  repeat(steps, RIGHT, 12);
  repeat(steps, LEFT, 17);
  repeat(steps, "3", 29);
  repeat(steps, "1", 29);
  repeat(steps, "2", 29);
  repeat(steps, "5", 29);
  steps.push_back({ESCAPE, {"", "", "", "x"}});  // the prompt blinks three times
  steps.push_back({"i", {}});                    // info line off
  steps.push_back({ESCAPE, {UP}});               // an arrow closes the intro, consumed whole
  steps.push_back({ESCAPE, {SPACE}});
  for (const char* other : {"x", "I", "4", "=", "\xff", "\x00"})
    steps.push_back({std::string(other, other[0] == 0 ? 1 : std::strlen(other)), {}});
  steps.push_back({"\0G"s, {}});
  repeat(steps, UP, 3);  // NIV 6
  repeat(steps, ENTER, 8);
  steps.push_back({"i", {}});
  repeat(steps, UP, 2);  // NIV 8
  repeat(steps, ENTER, 8);
  steps.push_back({ESCAPE, {"", "k"}});
  for (const Step& s : steps) {
    headlessScriptKey(s.key);
    for (const std::string& k : s.intro) headlessScriptKey(k);
  }
  headlessScriptKey(SPACE);

  HangGuard guard("the allocation session", 60);  // started before counting: a thread allocates
  const long before = newCalls.load();
  drawPicture();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    readKeyCommand();
    drawPicture();
  }
  bool ended = false;
  try {
    readKeyCommand();
  } catch (const ProgramEnded&) {
    ended = true;
  }
  const long allocations = newCalls.load() - before;

  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(ended);
  EXPECT_EQ(headlessScriptLeft(), 0u);
  // The session went where it was meant to: NIV 8, FIG back to 6 after 32 presses, info on.
  EXPECT_EQ(state.settings.NIV, 8);
  EXPECT_EQ(state.settings.FIG, 6);
  EXPECT_EQ(state.settings.INFO, 1);
}

// ---------------------------------------------------------------------------------------------
// Key floods.

// Key n of a flood, each one different: one byte or an extended code.
std::string floodKey(int n) {
  return n % 2 == 0 ? std::string(1, static_cast<char>('A' + n / 2 % 26))
                    : std::string{'\0', static_cast<char>(n)};
}

TEST_F(Robustness, KeyBufferKeepsTheFirstFifteenInOrder) {
  ASSERT_EQ(KEY_BUFFER_SIZE, 15);
  std::vector<bool> kept;
  for (int n = 0; n < 100; ++n) kept.push_back(pushKey(floodKey(n)));
  for (int n = 0; n < 100; ++n) EXPECT_EQ(kept[n], n < 15) << "key " << n;
  EXPECT_EQ(pendingKeyCount(), 15);
  for (int n = 0; n < 15; ++n) EXPECT_EQ(readKey(), floodKey(n)) << "key " << n;
  EXPECT_EQ(pendingKeyCount(), 0);
  headlessScript({""});
  EXPECT_EQ(readKey(), "");

  // After some are taken, as many new ones fit again, behind the ones still waiting.
  for (int n = 0; n < 15; ++n) ASSERT_TRUE(pushKey(floodKey(n)));
  for (int n = 0; n < 6; ++n) EXPECT_EQ(readKey(), floodKey(n));
  for (int n = 100; n < 110; ++n) EXPECT_EQ(pushKey(floodKey(n)), n < 106) << "key " << n;
  for (int n = 6; n < 15; ++n) EXPECT_EQ(readKey(), floodKey(n));
  for (int n = 100; n < 106; ++n) EXPECT_EQ(readKey(), floodKey(n));
  EXPECT_EQ(pendingKeyCount(), 0);
}

TEST_F(Robustness, KeyBufferRefusesEmptyAndOverlongKeys) {
  EXPECT_FALSE(pushKey(""));
  EXPECT_FALSE(pushKey("abc"));
  EXPECT_FALSE(pushKey("\0H\0"sv));
  EXPECT_EQ(pendingKeyCount(), 0);
  EXPECT_TRUE(pushKey("\0"sv));  // a lone character 0 is still a key string of one byte
  EXPECT_EQ(popKey(), "\0"sv);
}

TEST_F(Robustness, TakenKeyStaysValidWhileTheBufferRefills) {
  ASSERT_TRUE(pushKey("\0M"sv));
  const std::string_view taken = popKey();
  for (int n = 0; n < 15; ++n) ASSERT_TRUE(pushKey("zz"));
  EXPECT_EQ(taken, "\0M"sv);
}

// The ring against a plain queue of at most 15 keys, over many wrap-arounds.
TEST_F(Robustness, KeyBufferMatchesABoundedQueue) {
  std::mt19937 rng(31337);
  SCOPED_TRACE("std::mt19937 seed 31337");
  std::deque<std::string> model;
  for (int op = 0; op < 20000; ++op) {
    if (rng() % 2 == 0) {
      const std::string key = floodKey(static_cast<int>(rng() % 512));
      const bool room = model.size() < 15;
      ASSERT_EQ(pushKey(key), room) << "op " << op;
      if (room) model.push_back(key);
    } else {
      const std::string_view got = popKey();
      ASSERT_EQ(got, model.empty() ? "" : model.front()) << "op " << op;
      if (!model.empty()) model.pop_front();
    }
    ASSERT_EQ(pendingKeyCount(), static_cast<int>(model.size())) << "op " << op;
  }
  clearKeys();
  EXPECT_EQ(pendingKeyCount(), 0);
  EXPECT_EQ(popKey(), "");
}

// Fifteen keys typed during a drawing, and a flood behind them: each kept key gets its own cycle,
// in order, exactly as if typed one at a time; the rest are gone.
TEST_F(Robustness, KeysTypedDuringADrawingAreAppliedOnePerCycle) {
  const std::vector<std::string> typed = {UP,  UP,   RIGHT, "+", "1",  "2", ENTER, "i",
                                          "-", LEFT, "3",   "5", DOWN, "x", "i"};
  ASSERT_EQ(typed.size(), 15u);

  // Typed one at a time.
  start();
  std::vector<Snapshot> oneByOne;
  for (const std::string& key : typed) {
    drawPicture();
    headlessScript({key});
    readKeyCommand();
    oneByOne.push_back(snapshot());
  }

  // Typed ahead: the fifteen, then 85 presses of 2 while the buffer is full.
  SetUp();
  start();
  for (const std::string& key : typed) ASSERT_TRUE(pushKey(key));
  for (int n = 0; n < 85; ++n) EXPECT_FALSE(pushKey("2"));
  headlessScript({"\0G"sv});  // the first key typed after the flood
  const Snapshot startSettings = snapshot();
  drawPicture();
  EXPECT_EQ(pendingKeyCount(), 15) << "the drawing read a key";
  EXPECT_EQ(std::memcmp(&startSettings.settings, &state.settings, sizeof(Settings)), 0);
  for (std::size_t n = 0; n < typed.size(); ++n) {
    readKeyCommand();
    EXPECT_EQ(pendingKeyCount(), static_cast<int>(typed.size() - n - 1));
    EXPECT_EQ(headlessScriptLeft(), 1u) << "key " << n << " came from the script";
    EXPECT_EQ(std::memcmp(&oneByOne[n].settings, &state.settings, sizeof(Settings)), 0)
        << "key " << n;
    EXPECT_EQ(std::memcmp(&oneByOne[n].branches, &state.branchTable, sizeof(BranchTable)), 0)
        << "key " << n;
    drawPicture();
  }
  const Snapshot afterFlood = snapshot();
  readKeyCommand();  // Home: changes nothing, and none of the 85 is left
  EXPECT_EQ(headlessScriptLeft(), 0u);
  EXPECT_EQ(std::memcmp(&afterFlood.settings, &state.settings, sizeof(Settings)), 0);
  // The kept keys did what they say: two ups and one down from 6, one plus and one minus.
  EXPECT_EQ(state.settings.NIV, 7);
  EXPECT_EQ(state.settings.FIG, 7);
  EXPECT_EQ(state.settings.INFO, 0);
}

// ---------------------------------------------------------------------------------------------
// The clock across midnight.

struct MidnightCase {
  double start, step;
};

class RobustnessMidnight : public Robustness, public ::testing::WithParamInterface<MidnightCase> {};

// The intro screen's half-second wait must end when the clock starts again at 0; a wait that only
// ends at prompt time + 0.5 would never end.
TEST_P(RobustnessMidnight, PromptWaitEndsWhenTheClockRunsBackwards) {
  start();
  const MidnightCase c = GetParam();
  headlessSetClock(c.start, c.step);
  headlessScript({"", "k"});  // one prompt, whose wait spans midnight, then the closing key
  {
    HangGuard guard("intro prompt at " + std::to_string(c.start), 30);
    showIntro();
  }
  EXPECT_EQ(headlessScriptLeft(), 0u);
  EXPECT_EQ(textRow(25, 17), "Druk een toets...");
  // The wait ended just after midnight, not a lap of the clock later.
  const float now = secondsSinceMidnight();
  EXPECT_LT(now, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(NearMidnight, RobustnessMidnight,
                         ::testing::Values(MidnightCase{86399.8, 0.1}, MidnightCase{86399.5, 0.25},
                                           MidnightCase{86399.95, 0.06},
                                           MidnightCase{86399.99, 0.001}));

// ---------------------------------------------------------------------------------------------
// A short scripted session from start to the space bar: every command once. Small enough to run
// under valgrind (scripts/test.sh does).

TEST_F(Robustness, ScriptedSessionEndsWithTheSpaceBar) {
  headlessSetClock(0, 0.125);
  headlessScript({"", ""});  // the first intro blinks before the closing key
  start();
  const std::vector<std::string> session = {"i", UP,  UP,  DOWN, RIGHT, LEFT,   "+", "-",
                                            "1", "3", "2", "5",  ENTER, "\0G"s, "4", "+"};
  for (const std::string& key : session) headlessScriptKey(key);
  headlessScript({ESCAPE, "", "", SPACE});  // the space bar on the intro only closes it
  headlessScript({SPACE});

  int status = -1, cycles = 0;
  try {
    for (;;) {
      drawPicture();
      ++cycles;
      readKeyCommand();
    }
  } catch (const ProgramEnded& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cycles, static_cast<int>(session.size()) + 2);
  EXPECT_EQ(headlessScriptLeft(), 0u);
  EXPECT_EQ(rangeFault(), "");
  // The last picture's info line, written before the tree; the tree does not reach row 28.
  EXPECT_EQ(textRow(28, 73),
            "*NIV:  7   *FIG: 7   *CONTR: 0.50   *SCALE: 1.10   *menu=ESC   *end=SPACE");
  EXPECT_EQ(textRow(27, 12), "*HOEK3   90\xF8");
}

}  // namespace
