// SPDX-License-Identifier: GPL-2.0-only
// sdl_backend_test.cpp - the SDL backend in a real window of its own Xvfb, fed SDL events.
//
// Key and text events are put into SDL's queue as SDL would make them from the X server's, and
// readKey shows what reached the program. Global operator new is replaced by a counting version:
// the backend's own code must not allocate once the window is open (what SDL and Xlib do, with
// malloc, is theirs).
#include "sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "screen.h"
#include "x_session.h"

namespace {
std::atomic<long> newCalls{0};
}  // namespace

void* operator new(std::size_t n) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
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

namespace {

using namespace std::string_literals;

XServer* server = nullptr;

// One window on a 1280 x 1024 screen without a window manager, for the whole test process.
class SdlBackend : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new XServer(1280, 1024);
    setenv("DISPLAY", server->displayName().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XMODIFIERS");
    setProgramTitle("sdl_backend_test");
    setGraphicsMode();
    drainKeys();
  }

  // The keys that reach the program from what is in SDL's queue now.
  static std::vector<std::string> drainKeys() {
    std::vector<std::string> keys;
    for (int empty = 0; empty < 3;) {
      const std::string_view key = readKey();
      if (key.empty()) {
        ++empty;
      } else {
        keys.emplace_back(key);
        empty = 0;
      }
    }
    return keys;
  }

  // The same without keeping them (allocating nothing): how many there were.
  static int drainKeyCount() {
    int count = 0;
    for (int empty = 0; empty < 3;) {
      if (readKey().empty()) {
        ++empty;
      } else {
        ++count;
        empty = 0;
      }
    }
    return count;
  }

  static SDL_Window* window() {
    for (Uint32 id = 1; id < 16; ++id)
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
  }

  static void pushKey(SDL_Keycode key, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_Window* w = window();
    e.key.windowID = w ? SDL_GetWindowID(w) : 0;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  static void pushText(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    ASSERT_LT(text.size(), sizeof e.text.text);
    std::memcpy(e.text.text, text.data(), text.size());
    SDL_Window* w = window();
    e.text.windowID = w ? SDL_GetWindowID(w) : 0;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
};

std::string describe(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) {
    out += " \"";
    for (unsigned char c : k) {
      static const char* hex = "0123456789abcdef";
      out += c >= 0x21 && c < 0x7F ? std::string(1, static_cast<char>(c))
                                   : std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
    out += "\"";
  }
  return out.empty() ? " (none)" : out;
}

// Text that is not valid UTF-8 gives no key; valid text gives its code page 437 characters.
TEST_F(SdlBackend, TextInputTakesOnlyValidUtf8) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"a", {"a"}},
      {"\xC3\xA9", {"\x82"}},      // e acute
      {"\xE2\x82\xA7", {"\x9E"}},  // peseta sign, three bytes
      {"\xC2\xB0", {"\xF8"}},      // degree sign
      {"\xA0", {}},                // a lone continuation byte (not a space)
      {"\x80", {}},                // a lone continuation byte
      {"\xBF"
       "b",
       {"b"}},       // a lone continuation byte before a character
      {"\xC3", {}},  // a sequence cut short
      {"\xE2\x82"
       "c",
       {"c"}},                       // a sequence cut short before a character
      {"\xC0\xA0", {}},              // an overlong space
      {"\xE0\x80\xA0", {}},          // an overlong space in three bytes
      {"\xED\xA0\x80", {}},          // a surrogate
      {"\xF8\x88\x80\x80\x80", {}},  // five bytes
      {"\xF4\x90\x80\x80", {}},      // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", {}},      // valid, but not in code page 437
      {"+-", {"+", "-"}},
  };
  for (const Case& c : cases) {
    pushText(c.text);
    const std::vector<std::string> got = drainKeys();
    EXPECT_EQ(got, c.keys) << "text" << describe({c.text}) << " gave" << describe(got);
  }
}

// Every keypad digit and point key, in both NumLock states, with and without Shift, reaches
// the program as exactly one key: a digit where NumLock and Shift differ (as on the PC), the
// cursor key marked on it otherwise. X gives text "1" only with NumLock on and no Shift; that
// text is not a second key.
TEST_F(SdlBackend, KeypadKeysInEveryNumLockAndShiftState) {
  struct Key {
    SDL_Keycode key;
    char digit, code;
  };
  const Key keys[] = {
      {SDLK_KP_0, '0', 'R'}, {SDLK_KP_1, '1', 'O'},      {SDLK_KP_2, '2', 'P'},
      {SDLK_KP_3, '3', 'Q'}, {SDLK_KP_4, '4', 'K'},      {SDLK_KP_5, '5', 'L'},
      {SDLK_KP_6, '6', 'M'}, {SDLK_KP_7, '7', 'G'},      {SDLK_KP_8, '8', 'H'},
      {SDLK_KP_9, '9', 'I'}, {SDLK_KP_PERIOD, '.', 'S'},
  };
  for (const Key& k : keys)
    for (const int mod : {0, int{KMOD_LSHIFT}, int{KMOD_NUM}, KMOD_NUM | KMOD_LSHIFT}) {
      const bool numLock = mod & KMOD_NUM, shift = mod & KMOD_LSHIFT;
      pushKey(k.key, static_cast<Uint16>(mod));
      if (numLock && !shift) pushText(std::string(1, k.digit));
      const std::vector<std::string> want = {numLock != shift ? std::string(1, k.digit)
                                                              : std::string{'\0', k.code}};
      const std::vector<std::string> got = drainKeys();
      EXPECT_EQ(got, want) << SDL_GetKeyName(k.key) << (numLock ? " NumLock on" : " NumLock off")
                           << (shift ? " with Shift" : "") << " gave" << describe(got);
    }
  // The text of a key typed after a keypad key is that key's own.
  pushKey(SDLK_KP_1, KMOD_NUM);
  pushText("1");
  pushKey(SDLK_1, 0);
  pushText("1");
  EXPECT_EQ(drainKeys(), (std::vector<std::string>{"1", "1"}));
}

// Keys, text, Alt+Enter both ways and a window four times the picture's size: the backend's
// own code allocates nothing.
TEST_F(SdlBackend, NoAllocationAfterStartUp) {
  SDL_Window* w = window();
  ASSERT_TRUE(w);
  {  // The counter sees an allocation.
    const long before = newCalls.load();
    auto* p = new std::string(100, 'x');
    asm volatile("" : : "g"(p) : "memory");
    delete p;
    ASSERT_GT(newCalls.load() - before, 0);
  }
  const long before = newCalls.load();
  int keys = 0;
  for (int round = 0; round < 3; ++round) {
    pushKey(SDLK_UP, 0);
    pushKey(SDLK_KP_1, KMOD_LSHIFT);
    pushText("a\xC3\xA9\xA0");
    pushKey(SDLK_RETURN, KMOD_LALT);
    keys += drainKeyCount();
    clearScreen();
    drawLine(0, 0, 639, 479, 12);
    keys += drainKeyCount();
    pushKey(SDLK_RETURN, KMOD_LALT);
    keys += drainKeyCount();
  }
  SDL_SetWindowSize(w, SCREEN_WIDTH * 4, SCREEN_HEIGHT * 4);
  bool resized = false;
  for (int i = 0; i < 200 && !resized; ++i) {
    drawLine(0, 479, 639, 0, i % 16);
    keys += drainKeyCount();
    int width, height;
    SDL_GetWindowSize(w, &width, &height);
    resized = width == SCREEN_WIDTH * 4 && height == SCREEN_HEIGHT * 4;
  }
  clearScreen();
  keys += drainKeyCount();
  const long allocations = newCalls.load() - before;
  EXPECT_TRUE(resized);
  EXPECT_EQ(keys, 3 * 4);  // up, "1", "a" and e acute in each round
  EXPECT_EQ(allocations, 0);
}

}  // namespace
