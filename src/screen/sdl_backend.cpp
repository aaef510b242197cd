// sdl_backend.cpp - the real window: SDL2, full-screen on the desktop.
//
// The 640 x 480 frame of palette indices is turned into RGB only when presented, through one
// streaming texture, at the largest whole-number scale that fits, centred, nearest neighbour,
// black around it. Printable keys come from SDL's text input (so "+" works on every layout and
// from the keypad), other keys from key events; Alt+Enter switches between full-screen and a
// window and never reaches the program. While the program waits it sleeps in SDL_WaitEvent.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "backend.h"
#include "frame.h"
#include "key_buffer.h"
#include "sdl_backend.h"

namespace {

// The standard 16-colour palette, as 0xRRGGBB.
constexpr std::uint32_t PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Presenting during a drawing: at most this often.
constexpr Uint64 PRESENT_INTERVAL_MS = 16;

struct Sdl {
  const char* title = "fractals";
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint64 lastPresent = 0;
  unsigned presentedVersion = ~0u;
  int presentedOps = -1;
  bool fullScreen = true;
};

Sdl sdl;

void fail(const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", sdl.title, what, SDL_GetError());
  SDL_Quit();
  std::exit(1);
}

bool frameChanged() {
  return screenState.frameVersion != sdl.presentedVersion ||
         screenState.opsUntilTick != sdl.presentedOps;
}

void present() {
  sdl.lastPresent = SDL_GetTicks64();
  sdl.presentedVersion = screenState.frameVersion;
  sdl.presentedOps = screenState.opsUntilTick;
  if (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_MINIMIZED) return;
  void* pixels;
  int pitch;
  if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) != 0) return;
  for (int r = 0; r < SCREEN_HEIGHT; ++r) {
    auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + r * pitch);
    const std::uint8_t* in = screenState.pixel[r];
    for (int c = 0; c < SCREEN_WIDTH; ++c) out[c] = 0xFF000000u | PALETTE[in[c] & 15];
  }
  SDL_UnlockTexture(sdl.texture);
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
  SDL_RenderPresent(sdl.renderer);
}

void toggleFullScreen() {
  sdl.fullScreen = !sdl.fullScreen;
  SDL_SetWindowFullscreen(sdl.window, sdl.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!sdl.fullScreen) {
    // A window at the largest whole-number scale that fits the desktop.
    SDL_Rect usable;
    int scale = 1;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(sdl.window), &usable) == 0)
      while (SCREEN_WIDTH * (scale + 1) <= usable.w && SCREEN_HEIGHT * (scale + 1) <= usable.h)
        ++scale;
    SDL_SetWindowSize(sdl.window, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
    SDL_SetWindowPosition(sdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  sdl.presentedVersion = ~0u;
}

// Code page 437 for the Unicode characters above 127 that it has; 0 where it has none.
unsigned char toCodePage437(std::uint32_t u) {
  static constexpr std::uint16_t HIGH[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  };
  if (u < 128) return static_cast<unsigned char>(u);
  for (int i = 0; i < 128; ++i)
    if (HIGH[i] == u) return static_cast<unsigned char>(128 + i);
  return 0;
}

void typeText(const char* utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    std::uint32_t u = *p;
    int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
    u &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) u = (u << 6) | (*p & 0x3F);
    const unsigned char c = toCodePage437(u);
    if (c >= 32 || c == 0x7F) pushKey(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
}

// The PC scan-code character of an extended key, or 0.
char scanCode(SDL_Keycode key, Uint16 mod) {
  const bool numLock = (mod & KMOD_NUM) != 0;
  switch (key) {
    case SDLK_UP: return 'H';
    case SDLK_DOWN: return 'P';
    case SDLK_LEFT: return 'K';
    case SDLK_RIGHT: return 'M';
    case SDLK_HOME: return 'G';
    case SDLK_END: return 'O';
    case SDLK_PAGEUP: return 'I';
    case SDLK_PAGEDOWN: return 'Q';
    case SDLK_INSERT: return 'R';
    case SDLK_DELETE: return 'S';
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
    case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
      return static_cast<char>(';' + (key - SDLK_F1));
    case SDLK_F11: return static_cast<char>(0x85);
    case SDLK_F12: return static_cast<char>(0x86);
    default: break;
  }
  if (numLock) return 0;  // the keypad types digits then, through text input
  switch (key) {
    case SDLK_KP_8: return 'H';
    case SDLK_KP_2: return 'P';
    case SDLK_KP_4: return 'K';
    case SDLK_KP_6: return 'M';
    case SDLK_KP_7: return 'G';
    case SDLK_KP_1: return 'O';
    case SDLK_KP_9: return 'I';
    case SDLK_KP_3: return 'Q';
    case SDLK_KP_0: return 'R';
    case SDLK_KP_PERIOD: return 'S';
    default: return 0;
  }
}

void keyDown(const SDL_KeyboardEvent& e) {
  const SDL_Keycode key = e.keysym.sym;
  const Uint16 mod = e.keysym.mod;
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
    if (!e.repeat) toggleFullScreen();
    return;
  }
  switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: pushKey("\r"); return;
    case SDLK_ESCAPE: pushKey("\x1b"); return;
    case SDLK_BACKSPACE: pushKey("\b"); return;
    case SDLK_TAB: pushKey("\t"); return;
    default: break;
  }
  if (const char code = scanCode(key, mod)) {
    const char extended[2] = {0, code};
    pushKey(std::string_view(extended, 2));
  }
}

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: backendEnd(0);
    case SDL_KEYDOWN: keyDown(e.key); break;
    case SDL_TEXTINPUT: typeText(e.text.text); break;
    case SDL_WINDOWEVENT: sdl.presentedVersion = ~0u; break;  // exposed or resized: redraw
    default: break;
  }
}

void collectEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void waitBriefly() {
  if (frameChanged()) present();
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, 1)) handle(e);
  collectEvents();
}

}  // namespace

void setProgramTitle(const char* title) { sdl.title = title; }

void backendOpen() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("cannot open a display");
  sdl.window = SDL_CreateWindow(sdl.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                SCREEN_WIDTH, SCREEN_HEIGHT,
                                SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl.window) fail("cannot open a window");
  sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
  if (!sdl.renderer) fail("cannot draw in the window");
  if (SDL_RenderSetLogicalSize(sdl.renderer, SCREEN_WIDTH, SCREEN_HEIGHT) != 0 ||
      SDL_RenderSetIntegerScale(sdl.renderer, SDL_TRUE) != 0)
    fail("cannot scale the picture");
  sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!sdl.texture) fail("cannot create the picture");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

void backendTick() {
  if (SDL_GetTicks64() - sdl.lastPresent < PRESENT_INTERVAL_MS) return;
  collectEvents();
  present();
}

void backendWaitForKey() { waitBriefly(); }

void backendWaitForClock() { waitBriefly(); }

double backendSecondsSinceMidnight() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local;
  localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec * 1e-9;
}

void backendEnd(int status) {
  SDL_Quit();
  std::exit(status);
}
