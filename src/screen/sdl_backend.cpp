// SPDX-License-Identifier: GPL-2.0-only
// sdl_backend.cpp - the real window: SDL2, full-screen on the desktop.
//
// The 640 x 480 frame of palette indices is turned into RGB only when presented, straight into
// the window's own pixels, at the largest whole-number scale that fits, centred, nearest
// neighbour, black around it. Only the rows that changed since the last present are converted
// and sent, so the blinking prompt of a waiting program costs next to nothing. Printable keys come
// from SDL's text input (so "+" works on every layout), the keypad and other keys from key
// events; Alt+Enter switches between full-screen and a window and never reaches the program. While
// the program waits it sleeps in SDL_WaitEvent.
//
// On X11 the backend also talks to the X server through SDL's own connection: SDL 2 does not see
// the screen change size, waits some 100 ms for a window manager that is not there whenever it
// switches to full-screen, and leaves an X error (the window destroyed by another client) to
// Xlib, which writes five lines and ends the program with status 1.
#include "sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "frame.h"
#include "key_buffer.h"
#include "midnight_clock.h"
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

// How long the window waits to be mapped before it asks the window manager again.
constexpr int MAP_ASKED_AGAIN_MS = 1000;

// The largest whole-number scale: 10240 pixels across. A larger screen shows the picture at this
// scale, centred.
constexpr int MAX_SCALE = 16;

struct Borders {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Borders&) const = default;
};

// How the window reaches full-screen on X11: by itself where no window manager runs, by asking
// one that knows full-screen windows, or as the largest window that fits where one does not.
enum class Manager { NONE, FULL_SCREEN, PLAIN };

struct X11 {
  Display* display = nullptr;  // SDL's connection; null where the window is not on X11
  ::Window window = 0, root = 0;
  Manager manager = Manager::NONE;
  int rootWidth = 0, rootHeight = 0;  // followed through the root window's ConfigureNotify
  bool gone = false;                  // another client destroyed the window
  bool probing = false;               // errors expected: a window named by a property may be gone
  XErrorHandler previousHandler = nullptr;
};

struct Sdl {
  const char* title = "fractals";
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's pixels; null until fetched after a change
  std::uint32_t mapped[16] = {};   // the palette in the surface's pixel format
  int scale = 1, left = 0, top = 0;
  bool redrawAll = true;                                   // the surface lost its contents
  std::uint8_t shown[SCREEN_HEIGHT][SCREEN_WIDTH] = {};    // the frame as last presented
  std::uint32_t scaledRow[SCREEN_WIDTH * MAX_SCALE] = {};  // one row, for surfaces of other sizes
  Uint64 nextPresent = 0;  // during a drawing, not before this performance count
  bool presentWhileDrawing = true;
  unsigned presentedVersion = ~0u;
  int presentedOps = -1;
  bool fullScreen = true;
  bool togglePending = false;  // Alt+Enter pressed an odd number of times since the last toggle
  bool desktopChanged = false;
  Borders fittedWith;         // the window manager's borders when the window was last placed
  SDL_Rect placedAt{};        // where the frame was asked to be then
  bool corrected = false;     // the frame was moved once since to where it was asked to be
  bool placedByHand = false;  // the window's place is ours to keep (not the window manager's)
  char keypadTyped = 0;  // the character a keypad key typed, dropped from the text that follows
  MidnightClock clock;
  X11 x11;
};

Sdl sdl;

// ---------------------------------------------------------------------------------------------
// Messages: one line on standard error.

// Standard error caught into a pipe while SDL opens the display and the window: what SDL and the
// libraries under it write there becomes the cause in the program's one line. Should the pipe
// fill, further writes fail instead of blocking.
struct CaughtStandardError {
  int saved = -1, pipe[2] = {-1, -1};
  void start() {
    std::fflush(stderr);
    if (pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    saved = dup(STDERR_FILENO);
    if (saved < 0 || dup2(pipe[1], STDERR_FILENO) < 0) stop();
  }
  // Puts standard error back and gives what was written meanwhile.
  std::string stop() {
    std::string text;
    if (pipe[0] < 0) return text;
    std::fflush(stderr);
    if (saved >= 0) {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
    close(pipe[1]);
    char buffer[512];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    close(pipe[0]);
    saved = pipe[0] = pipe[1] = -1;
    return text;
  }
};

CaughtStandardError caught;

// The first line of what the libraries wrote, without an "error: " of their own; else `why`.
std::string causeOf(const std::string& written, const char* why) {
  std::size_t from = 0;
  while (from < written.size()) {
    std::size_t to = written.find('\n', from);
    if (to == std::string::npos) to = written.size();
    std::string line = written.substr(from, to - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.rfind("error: ", 0) == 0) line.erase(0, 7);
    if (!line.empty()) return line;
    from = to + 1;
  }
  return why;
}

[[noreturn]] void fail(const char* what, const char* why) {
  const std::string cause = causeOf(caught.stop(), why);
  std::fprintf(stderr, "%s: %s: %s\n", sdl.title, what, cause.c_str());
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

// ---------------------------------------------------------------------------------------------
// X11: errors, the window manager, the screen's size, the window's frame.

// An error about the window, once another client has destroyed it, means the window is gone:
// the program ends as when it is closed. Other errors go where they went before.
// SDL replaces its X window when it sets up a renderer for the window's pixels (where its
// shared memory image does not serve): a window that SDL destroyed itself is no window gone.
bool windowReplaced() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl.window, &info) || info.info.x11.window == sdl.x11.window)
    return false;
  sdl.x11.window = info.info.x11.window;
  return true;
}

int onXError(Display* display, XErrorEvent* e) {
  if (sdl.x11.probing) return 0;
  if (e->resourceid == sdl.x11.window &&
      (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    if (!windowReplaced()) sdl.x11.gone = true;
    return 0;
  }
  return sdl.x11.previousHandler ? sdl.x11.previousHandler(display, e) : 0;
}

Atom atom(const char* name) {
  return XInternAtom(sdl.x11.display, name, False);
}

// One property of a window as 32-bit items (XIDs and atoms come as longs); empty where absent.
std::vector<unsigned long> property(::Window w, const char* name, Atom type) {
  Atom got;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(sdl.x11.display, w, atom(name), 0, 4096, False, type, &got, &format,
                         &count, &after, &data) == Success &&
      data && format == 32)
    items.assign(reinterpret_cast<const unsigned long*>(data),
                 reinterpret_cast<const unsigned long*>(data) + count);
  if (data) XFree(data);
  return items;
}

// Whether a running window manager says it makes windows full-screen: its check window names
// itself (a manager that has left leaves its properties on the root window behind), and its
// _NET_SUPPORTED lists _NET_WM_STATE_FULLSCREEN.
bool managerKnowsFullScreen() {
  X11& x = sdl.x11;
  const auto check = property(x.root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty()) return false;
  XSync(x.display, False);
  sdl.x11.probing = true;
  const bool alive = property(check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
  XSync(x.display, False);
  sdl.x11.probing = false;
  if (!alive) return false;
  const auto supported = property(x.root, "_NET_SUPPORTED", XA_ATOM);
  return std::find(supported.begin(), supported.end(), atom("_NET_WM_STATE_FULLSCREEN")) !=
         supported.end();
}

void attachX11() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  X11& x = sdl.x11;
  x.display = info.info.x11.display;
  x.window = info.info.x11.window;
  XWindowAttributes root;
  x.root = DefaultRootWindow(x.display);
  XGetWindowAttributes(x.display, x.root, &root);
  x.rootWidth = root.width;
  x.rootHeight = root.height;
  // Every window manager redirects the root window's substructure.
  x.manager = !(root.all_event_masks & SubstructureRedirectMask) ? Manager::NONE
              : managerKnowsFullScreen()                         ? Manager::FULL_SCREEN
                                                                 : Manager::PLAIN;
  // The root window's ConfigureNotify tells of a new screen size (RandR).
  XSelectInput(x.display, x.root, root.your_event_mask | StructureNotifyMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Maps the window and waits until it is. A window manager that is still starting can lose the
// request (it redirects the root window's substructure before it handles what that redirects),
// and SDL would wait for the window forever; so the request is made again every second until
// the window is mapped. SDL, showing the window then, finds it mapped and does not wait.
void mapWindow() {
  X11& x = sdl.x11;
  if (!x.display) return;
  for (;;) {
    XMapRaised(x.display, x.window);
    XFlush(x.display);
    for (int waited = 0; waited < MAP_ASKED_AGAIN_MS; waited += WAIT_MS) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x.display, x.window, &a) || a.map_state != IsUnmapped) return;
      SDL_Delay(WAIT_MS);
    }
  }
}

// The window with what the window manager's frame adds around it, measured from the frame
// window: the borders, and where the frame's outer corner lies on the screen.
struct Framed {
  Borders borders;
  int x = 0, y = 0, w = 0, h = 0;
};

Framed measureFrame() {
  X11& x = sdl.x11;
  Framed f;
  if (!x.display) {
    SDL_GetWindowBordersSize(sdl.window, &f.borders.top, &f.borders.left, &f.borders.bottom,
                             &f.borders.right);
    SDL_GetWindowPosition(sdl.window, &f.x, &f.y);
    f.x -= f.borders.left;
    f.y -= f.borders.top;
    return f;
  }
  ::Window frame = x.window, parent = 0, root, *children = nullptr, child;
  unsigned count;
  for (;;) {
    if (!XQueryTree(x.display, frame, &root, &parent, &children, &count)) return f;
    if (children) XFree(children);
    if (parent == x.root || parent == 0) break;
    frame = parent;
  }
  XWindowAttributes client, outer;
  int cx, cy, ax, ay;
  if (!XGetWindowAttributes(x.display, x.window, &client) ||
      !XGetWindowAttributes(x.display, frame, &outer) ||
      !XTranslateCoordinates(x.display, x.window, frame, 0, 0, &cx, &cy, &child) ||
      !XTranslateCoordinates(x.display, x.window, x.root, 0, 0, &ax, &ay, &child))
    return f;
  if (frame != x.window) {
    const int width = outer.width + 2 * outer.border_width,
              height = outer.height + 2 * outer.border_width;
    f.borders.left = std::max(0, cx + outer.border_width);
    f.borders.top = std::max(0, cy + outer.border_width);
    f.borders.right = std::max(0, width - f.borders.left - client.width);
    f.borders.bottom = std::max(0, height - f.borders.top - client.height);
  }
  f.x = ax - f.borders.left;
  f.y = ay - f.borders.top;
  f.w = client.width + f.borders.left + f.borders.right;
  f.h = client.height + f.borders.top + f.borders.bottom;
  return f;
}

Borders frameBorders() {
  return measureFrame().borders;
}

// ---------------------------------------------------------------------------------------------
// The window's place.

int displayIndex() {
  const int i = sdl.window ? SDL_GetWindowDisplayIndex(sdl.window) : 0;
  return i < 0 ? 0 : i;
}

// The whole desktop of the window's display. SDL keeps the size of the start-up; on X11 with one
// display the root window's size follows the screen.
SDL_Rect desktopBounds() {
  SDL_Rect bounds{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
  SDL_GetDisplayBounds(displayIndex(), &bounds);
  if (sdl.x11.display && SDL_GetNumVideoDisplays() == 1)
    bounds = {0, 0, sdl.x11.rootWidth, sdl.x11.rootHeight};
  return bounds;
}

// The part of the desktop that windows may use (without panels and docks). Where SDL knows of
// no such part its answer is its own (perhaps old) idea of the desktop: then the whole desktop.
SDL_Rect usableBounds() {
  const SDL_Rect desktop = desktopBounds();
  SDL_Rect sdlDesktop = desktop, usable = desktop, both;
  SDL_GetDisplayBounds(displayIndex(), &sdlDesktop);
  SDL_GetDisplayUsableBounds(displayIndex(), &usable);
  if (SDL_RectEquals(&usable, &sdlDesktop)) return desktop;
  return SDL_IntersectRect(&usable, &desktop, &both) ? both : desktop;
}

// Puts the window, its frame included, at `outer`: its own pixels are `outer` less the borders.
void placeWindow(const SDL_Rect& outer, const Borders& b) {
  const int width = std::max(1, outer.w - b.left - b.right),
            height = std::max(1, outer.h - b.top - b.bottom);
  sdl.fittedWith = b;
  sdl.placedAt = outer;
  sdl.corrected = false;
  sdl.placedByHand = true;
  X11& x = sdl.x11;
  if (x.display) {
    // The position of a window that a manager frames is that of its frame (north-west gravity).
    XMoveResizeWindow(x.display, x.window, outer.x, outer.y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(x.display);
  } else {
    SDL_SetWindowSize(sdl.window, width, height);
    SDL_SetWindowPosition(sdl.window, outer.x + b.left, outer.y + b.top);
  }
}

// A window at the largest whole-number scale whose frame fits the usable part of the desktop,
// centred; where not even scale 1 fits, as large as fits (showing the picture's middle).
void placeWindowed(const Borders& b) {
  const SDL_Rect usable = usableBounds();
  const int roomW = std::max(1, usable.w - b.left - b.right),
            roomH = std::max(1, usable.h - b.top - b.bottom);
  const int scale = std::max(1, std::min(roomW / SCREEN_WIDTH, roomH / SCREEN_HEIGHT));
  const int width = std::min(SCREEN_WIDTH * scale, roomW) + b.left + b.right,
            height = std::min(SCREEN_HEIGHT * scale, roomH) + b.top + b.bottom;
  placeWindow(
      {usable.x + (usable.w - width) / 2, usable.y + (usable.h - height) / 2, width, height}, b);
}

void placeFullScreen() {
  switch (sdl.x11.display ? sdl.x11.manager : Manager::FULL_SCREEN) {
    case Manager::NONE:
      // Nobody would act on a request: the window covers the desktop by itself.
      placeWindow(desktopBounds(), {});
      break;
    case Manager::FULL_SCREEN:
      sdl.placedByHand = false;
      SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      break;
    case Manager::PLAIN:
      // A manager that ignores full-screen requests: the largest window whose frame fits.
      placeWindow(desktopBounds(), frameBorders());
      break;
  }
}

void placeWindowedMode() {
  if (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN)
    SDL_SetWindowFullscreen(sdl.window, 0);
  placeWindowed(frameBorders());
}

void toggleFullScreen() {
  sdl.fullScreen = !sdl.fullScreen;
  if (sdl.fullScreen)
    placeFullScreen();
  else
    placeWindowedMode();
  sdl.surface = nullptr;
  sdl.presentedVersion = ~0u;
}

// After the window manager reframed the window or the screen changed size: placed again where
// its place is ours and it no longer fits. A manager may put the frame elsewhere than asked (by
// its own border, say): it is then moved once by the difference.
void keepPlace() {
  if (sdl.desktopChanged) {
    sdl.desktopChanged = false;
    if (sdl.fullScreen && !sdl.placedByHand) return;  // the manager's full-screen follows
    if (sdl.fullScreen)
      placeFullScreen();
    else
      placeWindowed(frameBorders());
    return;
  }
  if (!sdl.placedByHand || (sdl.fullScreen && sdl.x11.manager == Manager::NONE)) return;
  const Framed now = measureFrame();
  if (!(now.borders == sdl.fittedWith)) {
    if (sdl.fullScreen)
      placeWindow(desktopBounds(), now.borders);
    else
      placeWindowed(now.borders);
    return;
  }
  // Judged once the manager has given the frame the size asked for; a frame moved after that
  // (by the user) stays where it is.
  const SDL_Rect& want = sdl.placedAt;
  if (sdl.corrected || !sdl.x11.display || now.w != want.w || now.h != want.h) return;
  sdl.corrected = true;
  if (now.x == want.x && now.y == want.y) return;
  XMoveWindow(sdl.x11.display, sdl.x11.window, 2 * want.x - now.x, 2 * want.y - now.y);
  XFlush(sdl.x11.display);
}

void x11Event(const XEvent& e) {
  X11& x = sdl.x11;
  switch (e.type) {
    case ConfigureNotify:
      if (e.xconfigure.window == x.window) {
        sdl.redrawAll = true;  // placed or reframed: its pixels may be lost
        sdl.presentedVersion = ~0u;
      }
      if (e.xconfigure.window == x.root) {
        if (e.xconfigure.width != x.rootWidth || e.xconfigure.height != x.rootHeight) {
          x.rootWidth = e.xconfigure.width;
          x.rootHeight = e.xconfigure.height;
          sdl.desktopChanged = true;
        }
      }
      break;
    case DestroyNotify:
      if (e.xdestroywindow.window == x.window && !windowReplaced()) x.gone = true;
      break;
    case Expose:
    case MapNotify:
    case ReparentNotify:
      // A window that was mapped, reframed or uncovered may have lost its pixels, also where
      // SDL passes on no event of its own for it.
      if (e.xany.window == x.window) {
        sdl.redrawAll = true;
        sdl.presentedVersion = ~0u;
      }
      break;
    default:
      break;
  }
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
  sdl.scale = std::clamp(std::min(s.w / SCREEN_WIDTH, s.h / SCREEN_HEIGHT), 1, MAX_SCALE);
  sdl.left = (s.w - SCREEN_WIDTH * sdl.scale) / 2;
  sdl.top = (s.h - SCREEN_HEIGHT * sdl.scale) / 2;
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
  std::uint32_t* row = sdl.scaledRow;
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
      std::memcpy(out, sdl.scaledRow, static_cast<std::size_t>(width) * 4);
    else
      SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_RGB888, sdl.scaledRow, width * 4,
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

// Each character of valid UTF-8 text, as code page 437; a character that code page 437 lacks,
// and every byte that is not part of a valid UTF-8 sequence (a lone continuation byte, a
// sequence cut short, an overlong or surrogate form), is no key.
void typeText(const char* utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    const unsigned lead = *p++;
    const int extra = lead < 0x80                   ? 0
                      : lead >= 0xC2 && lead < 0xE0 ? 1
                      : lead >= 0xE0 && lead < 0xF0 ? 2
                      : lead >= 0xF0 && lead < 0xF5 ? 3
                                                    : -1;
    if (extra < 0) continue;
    std::uint32_t u = lead & (0x7F >> extra);
    int got = 0;
    for (; got < extra && (*p & 0xC0) == 0x80; ++got, ++p) u = (u << 6) | (*p & 0x3F);
    if (got < extra) continue;
    const std::uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (u < least[extra] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) continue;
    if (sdl.keypadTyped && u == static_cast<unsigned char>(sdl.keypadTyped)) {
      sdl.keypadTyped = 0;  // typed by a keypad key, which gave its key already
      continue;
    }
    const unsigned char c = toCodePage437(u);
    if (c >= 32 || c == 0x7F) pushKey(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
}

// The PC scan-code character of an extended key, or 0.
char scanCode(SDL_Keycode key) {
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
      return 0;
  }
}

// The keypad's digit and point keys, as on the PC: with NumLock on, or with it off and Shift
// held, they type "0" to "9" and "."; otherwise they are the cursor keys marked on them, and 5
// is the extended key "L". Decided here from the key and its modifiers, since X gives text for
// them in only one of the four states.
struct KeypadKey {
  SDL_Keycode key;
  char typed, code;
};
constexpr KeypadKey KEYPAD[] = {
    {SDLK_KP_0, '0', 'R'}, {SDLK_KP_1, '1', 'O'}, {SDLK_KP_2, '2', 'P'},      {SDLK_KP_3, '3', 'Q'},
    {SDLK_KP_4, '4', 'K'}, {SDLK_KP_5, '5', 'L'}, {SDLK_KP_6, '6', 'M'},      {SDLK_KP_7, '7', 'G'},
    {SDLK_KP_8, '8', 'H'}, {SDLK_KP_9, '9', 'I'}, {SDLK_KP_PERIOD, '.', 'S'},
};

bool keypadKey(SDL_Keycode key, Uint16 mod) {
  for (const KeypadKey& k : KEYPAD) {
    if (k.key != key) continue;
    if (((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0)) {
      pushKey(std::string_view(&k.typed, 1));
      sdl.keypadTyped = k.typed;
    } else {
      const char extended[2] = {0, k.code};
      pushKey(std::string_view(extended, 2));
    }
    return true;
  }
  return false;
}

void keyDown(const SDL_KeyboardEvent& e) {
  const SDL_Keycode key = e.keysym.sym;
  const Uint16 mod = e.keysym.mod;
  sdl.keypadTyped = 0;  // text after any other key is that key's
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
    // Applied once the pending events are read: presses that came meanwhile cancel in pairs.
    if (!e.repeat) sdl.togglePending = !sdl.togglePending;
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
  if (keypadKey(key, mod)) return;
  if (const char code = scanCode(key)) {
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

bool frameMayHaveChanged = false;  // the window was reframed or moved since keepPlace looked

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
      if (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        frameMayHaveChanged = true;
      break;
    case SDL_SYSWMEVENT:
      if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        x11Event(x);
        if (x.type == ReparentNotify || x.type == PropertyNotify) frameMayHaveChanged = true;
      }
      break;
    default:
      break;
  }
}

// After the pending events: the program ends when its window is gone; a toggle asked for is
// made, once; the window keeps its place.
void afterEvents() {
  if (sdl.x11.gone) backendEnd(0);
  if (sdl.togglePending) {
    sdl.togglePending = false;
    toggleFullScreen();
  }
  if (sdl.desktopChanged || frameMayHaveChanged) {
    frameMayHaveChanged = false;
    keepPlace();
  }
}

void collectEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  afterEvents();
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

// The window's icon: the default tree, points in the colours of its branches on black, drawn
// here at start-up (the program reads no files).
void setIcon() {
  constexpr int SIZE = 64, LEVELS = 6;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, SIZE, SIZE, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_FillRect(icon, nullptr, 0xFF000000);
  // The walk of the default picture: CONTR 0.5, the branches turned by -90, 0 and +90 degrees,
  // a root of size 100, children at the sum of their sizes; 640 logical units across the icon.
  struct Node {
    double x, y, heading;
    int level, colour;
  };
  Node stack[LEVELS * 3 + 1];
  int count = 0;
  stack[count++] = {0, 0, 0, 0, 11};
  const int colours[3] = {10, 15, 12};
  const double turns[3] = {-std::numbers::pi / 2, 0, std::numbers::pi / 2};
  auto* pixels = static_cast<std::uint32_t*>(icon->pixels);
  const int pitch = icon->pitch / 4;
  while (count > 0) {
    const Node n = stack[--count];
    const int c = SIZE / 2 + static_cast<int>(std::lround(n.x * SIZE / 640.0)),
              r = SIZE / 2 - static_cast<int>(std::lround(n.y * SIZE / 640.0));
    if (c >= 0 && c < SIZE && r >= 0 && r < SIZE)
      pixels[r * pitch + c] = 0xFF000000 | PALETTE[n.colour];
    if (n.level == LEVELS) continue;
    const double size = 100 * std::pow(0.5, n.level), step = size + size / 2;
    for (int b = 2; b >= 0; --b) {
      const double h = n.heading + turns[b];
      stack[count++] = {n.x - step * std::sin(h), n.y + step * std::cos(h), h, n.level + 1,
                        n.level == 0 ? colours[b] : n.colour};
    }
  }
  SDL_SetWindowIcon(sdl.window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

void setProgramTitle(const char* title) {
  sdl.title = title;
}

void backendOpen() {
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Installed before SDL opens the display: SDL chains its own handler to it and puts it back
  // when it closes the display, so errors that SDL's leaving draws about the window come here.
  sdl.x11.previousHandler = XSetErrorHandler(onXError);
  caught.start();
  openVideo();
  const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
  // On X11 the window's pixels go to the server through shared memory, row runs at a time; the
  // default, a texture drawn through OpenGL, sends the whole window every time. SDL's shared
  // memory image knows only some pixel formats (not the 30-bit one): elsewhere the default.
  SDL_DisplayMode desktop{};
  SDL_GetDesktopDisplayMode(0, &desktop);
  if (x11 && desktop.format != SDL_PIXELFORMAT_UNKNOWN)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // As large as the desktop, at its corner. On X11 the window is shown once it is known whether
  // a window manager runs, and full-screen is then asked of it or made by hand.
  const SDL_Rect bounds = desktopBounds();
  sdl.window =
      SDL_CreateWindow(sdl.title, bounds.x, bounds.y, bounds.w, bounds.h,
                       SDL_WINDOW_ALLOW_HIGHDPI | (x11 ? SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE
                                                       : SDL_WINDOW_FULLSCREEN_DESKTOP));
  if (!sdl.window) fail("cannot open a window");
  setIcon();
  if (x11) {
    attachX11();
    mapWindow();
    SDL_ShowWindow(sdl.window);
    placeFullScreen();
  }
  if (!fetchSurface()) {
    if (SDL_BITSPERPIXEL(SDL_GetWindowPixelFormat(sdl.window)) <= 8 &&
        desktop.format == SDL_PIXELFORMAT_UNKNOWN)
      fail("cannot draw in the window", "the screen has no true colour (8 bits or fewer)");
    fail("cannot draw in the window");
  }
  // What SDL wrote while all went well is passed on as it was.
  const std::string written = caught.stop();
  if (!written.empty()) std::fwrite(written.data(), 1, written.size(), stderr);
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
  timespec wall, steady;
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &steady);
  std::tm local;
  localtime_r(&wall.tv_sec, &local);
  // Local time as seconds since the epoch in the local zone: its remainder of a day is the time
  // of day.
  const double localSeconds =
      static_cast<double>(wall.tv_sec + local.tm_gmtoff) + wall.tv_nsec * 1e-9;
  return readMidnightClock(sdl.clock, localSeconds,
                           static_cast<double>(steady.tv_sec) + steady.tv_nsec * 1e-9);
}

void backendEnd(int status) {
  // A window that another client destroyed is gone with everything SDL would take down; SDL's
  // own leaving would only draw more errors from the X server.
  if (!sdl.x11.gone) SDL_Quit();
  std::exit(status);
}
