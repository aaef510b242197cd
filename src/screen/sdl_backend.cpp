// sdl_backend.cpp - the real window: SDL2, full-screen on the desktop.
//
// The 640 x 480 frame of palette indices is turned into RGB only when presented, straight into
// the window's own pixels, at the largest whole-number scale that fits, centred, nearest
// neighbour, black around it. Only the rows that changed since the last present are converted
// and sent, so the blinking prompt of a waiting program costs next to nothing. Printable keys come
// from SDL's text input (so "+" works on every layout and from the keypad), other keys from key
// events; Alt+Enter switches between full-screen and a window and never reaches the program. While
// the program waits it sleeps in SDL_WaitEvent.
#include "sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "frame.h"
#include "key_buffer.h"
#include "palette.h"

namespace {

// Presenting during a drawing: at most about 60 times a second, and never more than some 3% of
// the time (a whole frame at four times its size takes a few milliseconds).
constexpr double PRESENT_INTERVAL_S = 0.016;
constexpr double PRESENT_SHARE_DIVISOR = 32;

// How long one wait for events may last while the program waits for a key or reads the clock
// again and again. An event ends the wait at once, so keys are not delayed by it; the clock is
// then read within this time of the moment the intro screen waits for.
constexpr int WAIT_MS = 10;

struct Sdl {
  const char* title = "fractals";
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's pixels; null until fetched after a change
  std::uint32_t mapped[16] = {};   // the palette in the surface's pixel format
  int scale = 1, left = 0, top = 0;
  bool redrawAll = true;                                 // the surface lost its contents
  std::uint8_t shown[SCREEN_HEIGHT][SCREEN_WIDTH] = {};  // the frame as last presented
  std::vector<std::uint32_t> scaledRow;  // one row for surfaces of other pixel sizes
  Uint64 nextPresent = 0;                // during a drawing, not before this performance count
  bool presentWhileDrawing = true;
  unsigned presentedVersion = ~0u;
  int presentedOps = -1;
  bool fullScreen = true;
};

Sdl sdl;

[[noreturn]] void fail(const char* what, const char* why) {
  std::fprintf(stderr, "%s: %s: %s\n", sdl.title, what, why);
  SDL_Quit();
  std::exit(1);
}

[[noreturn]] void fail(const char* what) {
  fail(what, SDL_GetError());
}

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// SDL's video, on a display that a user can see. Left to itself SDL falls back to its offscreen
// driver where there is no display, and the program would run where nobody sees it; and the
// Wayland library writes to standard error when it looks for a compositor that is not there.
// So unless SDL_VIDEODRIVER names a driver, only drivers that show a picture are tried, X11
// and Wayland only where DISPLAY or WAYLAND_DISPLAY names their display.
void openVideo() {
  if (isSet("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail("cannot open a display");
    return;
  }
  std::string failed, why;  // the first named display that could not be opened, and why
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = SDL_GetVideoDriver(i);
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    const bool x11 = driver == "x11", wayland = driver == "wayland";
    if ((x11 && !isSet("DISPLAY")) || (wayland && !isSet("WAYLAND_DISPLAY"))) continue;
    // Through the environment, which SDL reads in every version (the hint is newer).
    setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    const bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEODRIVER");
    if (opened) return;
    if (failed.empty() && (x11 || wayland)) {
      failed = x11 ? "cannot open display " + std::string(std::getenv("DISPLAY"))
                   : "cannot open Wayland display " + std::string(std::getenv("WAYLAND_DISPLAY"));
      why = SDL_GetError();
    }
  }
  if (!failed.empty()) fail(failed.c_str(), why.c_str());
  fail("no display", "neither DISPLAY nor WAYLAND_DISPLAY is set");
}

bool frameChanged() {
  return screenState.frameVersion != sdl.presentedVersion ||
         screenState.opsUntilTick != sdl.presentedOps;
}

// Fetches the window's surface after a change of size and places the frame in it.
bool fetchSurface() {
  sdl.surface = SDL_GetWindowSurface(sdl.window);
  if (!sdl.surface) return false;
  const SDL_Surface& s = *sdl.surface;
  for (int i = 0; i < 16; ++i)
    sdl.mapped[i] =
        SDL_MapRGB(s.format, PALETTE[i] >> 16, (PALETTE[i] >> 8) & 0xFF, PALETTE[i] & 0xFF);
  // A window smaller than the frame shows its middle at scale 1.
  sdl.scale = std::max(1, std::min(s.w / SCREEN_WIDTH, s.h / SCREEN_HEIGHT));
  sdl.left = (s.w - SCREEN_WIDTH * sdl.scale) / 2;
  sdl.top = (s.h - SCREEN_HEIGHT * sdl.scale) / 2;
  sdl.scaledRow.assign(static_cast<std::size_t>(SCREEN_WIDTH * sdl.scale), 0);
  sdl.redrawAll = true;
  return true;
}

// Writes frame row r into the surface, `scale` times over in both directions, clipped.
void drawRow(int r) {
  SDL_Surface& s = *sdl.surface;
  const int scale = sdl.scale, bytes = s.format->BytesPerPixel;
  const int first = std::max(0, -sdl.left), last = std::min(SCREEN_WIDTH, s.w - sdl.left);
  if (last <= first) return;
  const std::uint8_t* in = screenState.pixel[r];
  std::uint32_t* row = sdl.scaledRow.data();
  for (int c = first; c < last; ++c)
    for (int k = 0; k < scale; ++k)
      *row++ = bytes == 4 ? sdl.mapped[in[c] & 15] : PALETTE[in[c] & 15];
  const int width = (last - first) * scale;
  for (int k = 0; k < scale; ++k) {
    const int y = sdl.top + r * scale + k;
    if (y < 0 || y >= s.h) continue;
    auto* out = static_cast<std::uint8_t*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch +
                (sdl.left + first * scale) * bytes;
    if (bytes == 4)
      std::memcpy(out, sdl.scaledRow.data(), static_cast<std::size_t>(width) * 4);
    else
      SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_RGB888, sdl.scaledRow.data(), width * 4,
                        s.format->format, out, s.pitch);
  }
}

void present() {
  sdl.presentedVersion = screenState.frameVersion;
  sdl.presentedOps = screenState.opsUntilTick;
  if (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_MINIMIZED) return;
  if (!sdl.surface && !fetchSurface()) return;
  SDL_Surface& s = *sdl.surface;
  if (SDL_MUSTLOCK(&s) && SDL_LockSurface(&s) != 0) return;
  const bool all = sdl.redrawAll;
  if (all) SDL_FillRect(&s, nullptr, sdl.mapped[0]);
  // One rectangle per run of changed rows.
  SDL_Rect runs[SCREEN_HEIGHT / 2 + 1];
  int count = 0;
  bool inRun = false;
  for (int r = 0; r < SCREEN_HEIGHT; ++r) {
    const bool changed = all || std::memcmp(sdl.shown[r], screenState.pixel[r], SCREEN_WIDTH) != 0;
    if (changed) {
      drawRow(r);
      std::memcpy(sdl.shown[r], screenState.pixel[r], SCREEN_WIDTH);
      if (inRun)
        runs[count - 1].h += sdl.scale;
      else
        runs[count++] = {sdl.left, sdl.top + r * sdl.scale, SCREEN_WIDTH * sdl.scale, sdl.scale};
    }
    inRun = changed;
  }
  if (SDL_MUSTLOCK(&s)) SDL_UnlockSurface(&s);
  sdl.redrawAll = false;
  if (all) {
    SDL_UpdateWindowSurface(sdl.window);
  } else if (count > 0) {
    for (int i = 0; i < count; ++i) SDL_IntersectRect(&runs[i], &s.clip_rect, &runs[i]);
    SDL_UpdateWindowSurfaceRects(sdl.window, runs, count);
  }
}

SDL_Rect desktopBounds() {
  SDL_Rect bounds{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
  SDL_GetDisplayBounds(sdl.window ? SDL_GetWindowDisplayIndex(sdl.window) : 0, &bounds);
  return bounds;
}

// Full-screen is asked of the window manager. Where there is none (a bare X server) nobody acts
// on that request, so the window is first made as large as the desktop and put at its corner:
// then it covers the screen either way, and SDL's idea of its size is the true one.
void enterFullScreen() {
  const SDL_Rect bounds = desktopBounds();
  SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
  SDL_SetWindowSize(sdl.window, bounds.w, bounds.h);
  SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// A window at the largest whole-number scale that fits the desktop's usable part, centred.
void leaveFullScreen() {
  SDL_SetWindowFullscreen(sdl.window, 0);
  SDL_Rect usable = desktopBounds();
  SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(sdl.window), &usable);
  const int scale = std::max(1, std::min(usable.w / SCREEN_WIDTH, usable.h / SCREEN_HEIGHT));
  SDL_SetWindowSize(sdl.window, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
  SDL_SetWindowPosition(sdl.window, usable.x + (usable.w - SCREEN_WIDTH * scale) / 2,
                        usable.y + (usable.h - SCREEN_HEIGHT * scale) / 2);
}

void toggleFullScreen() {
  sdl.fullScreen = !sdl.fullScreen;
  if (sdl.fullScreen)
    enterFullScreen();
  else
    leaveFullScreen();
  sdl.surface = nullptr;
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
  // The keypad's digit keys type digits (through text input) when NumLock is on, or when it is
  // off and Shift is held, as on the PC; only otherwise are they the cursor keys.
  const bool keypadTypes = ((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0);
  switch (key) {
    case SDLK_UP:
      return 'H';
    case SDLK_DOWN:
      return 'P';
    case SDLK_LEFT:
      return 'K';
    case SDLK_RIGHT:
      return 'M';
    case SDLK_HOME:
      return 'G';
    case SDLK_END:
      return 'O';
    case SDLK_PAGEUP:
      return 'I';
    case SDLK_PAGEDOWN:
      return 'Q';
    case SDLK_INSERT:
      return 'R';
    case SDLK_DELETE:
      return 'S';
    case SDLK_F1:
    case SDLK_F2:
    case SDLK_F3:
    case SDLK_F4:
    case SDLK_F5:
    case SDLK_F6:
    case SDLK_F7:
    case SDLK_F8:
    case SDLK_F9:
    case SDLK_F10:
      return static_cast<char>(';' + (key - SDLK_F1));
    case SDLK_F11:
      return static_cast<char>(0x85);
    case SDLK_F12:
      return static_cast<char>(0x86);
    default:
      break;
  }
  if (keypadTypes) return 0;
  switch (key) {
    case SDLK_KP_8:
      return 'H';
    case SDLK_KP_2:
      return 'P';
    case SDLK_KP_4:
      return 'K';
    case SDLK_KP_6:
      return 'M';
    case SDLK_KP_7:
      return 'G';
    case SDLK_KP_1:
      return 'O';
    case SDLK_KP_9:
      return 'I';
    case SDLK_KP_3:
      return 'Q';
    case SDLK_KP_0:
      return 'R';
    case SDLK_KP_PERIOD:
      return 'S';
    default:
      return 0;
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
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      pushKey("\r");
      return;
    case SDLK_ESCAPE:
      pushKey("\x1b");
      return;
    case SDLK_BACKSPACE:
      pushKey("\b");
      return;
    case SDLK_TAB:
      pushKey("\t");
      return;
    default:
      break;
  }
  if (const char code = scanCode(key, mod)) {
    const char extended[2] = {0, code};
    pushKey(std::string_view(extended, 2));
  }
}

void windowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      sdl.surface = nullptr;  // SDL makes a new one of the new size
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
      sdl.redrawAll = true;
      break;
    default:
      return;
  }
  sdl.presentedVersion = ~0u;
}

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      backendEnd(0);
    case SDL_KEYDOWN:
      keyDown(e.key);
      break;
    case SDL_TEXTINPUT:
      typeText(e.text.text);
      break;
    case SDL_WINDOWEVENT:
      windowEvent(e.window);
      break;
    default:
      break;
  }
}

void collectEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void waitBriefly() {
  if (frameChanged()) present();
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, WAIT_MS)) handle(e);
  collectEvents();
  // A drawing that follows is first presented a present interval after it starts: a picture
  // drawn faster than that is shown whole, by the wait after it.
  const Uint64 now = SDL_GetPerformanceCounter();
  const auto interval =
      static_cast<Uint64>(PRESENT_INTERVAL_S * static_cast<double>(SDL_GetPerformanceFrequency()));
  sdl.nextPresent = std::max(sdl.nextPresent, now + interval);
}

}  // namespace

void setProgramTitle(const char* title) {
  sdl.title = title;
}

void backendOpen() {
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  openVideo();
  // On X11 the window's pixels go to the server through shared memory, row runs at a time; the
  // default, a texture drawn through OpenGL, sends the whole window every time.
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // As large as the desktop, at its corner, for where no window manager makes it full-screen.
  const SDL_Rect bounds = desktopBounds();
  sdl.window = SDL_CreateWindow(sdl.title, bounds.x, bounds.y, bounds.w, bounds.h,
                                SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl.window) fail("cannot open a window");
  if (!fetchSurface()) fail("cannot draw in the window");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

void backendTick() {
  const Uint64 start = SDL_GetPerformanceCounter();
  if (start < sdl.nextPresent) return;
  collectEvents();
  if (sdl.presentWhileDrawing) present();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  const double took = static_cast<double>(SDL_GetPerformanceCounter() - start) / frequency;
  const double pause = std::max(PRESENT_INTERVAL_S, took * PRESENT_SHARE_DIVISOR);
  sdl.nextPresent = start + static_cast<Uint64>(pause * frequency);
}

void setPresentWhileDrawing(bool on) {
  sdl.presentWhileDrawing = on;
}

void backendWaitForKey() {
  waitBriefly();
}

void backendWaitForClock() {
  waitBriefly();
}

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
