// SPDX-License-Identifier: GPL-2.0-only
// x_session.h - a private X server with one program in it, driven the way a user drives it.
//
// Each XServer is its own Xvfb on a display number it picks itself (-displayfd), so tests can run
// side by side. Keys go in through xdotool (real XTEST key events, as from a keyboard); the screen
// comes back through XGetImage of the root window, as palette indices. Setup failures throw
// std::runtime_error, which GoogleTest reports as a failure of the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The root window's pixels as palette indices 0..15; -1 for a colour outside the palette.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::int8_t> index;
  int at(int column, int row) const {
    return index[static_cast<std::size_t>(row) * width + column];
  }
};

struct WindowGeometry {
  int x, y, width, height;
  bool viewable;
};

// How a server is set up. A resizable server is an Xephyr inside an Xvfb, whose screen xrandr
// can resize; with a cookie, clients need the file `authority()` names; a window manager named
// here ("openbox", "twm", or the path of another) runs in the server before the program starts.
struct ServerOptions {
  int depth = 24;
  bool resizable = false;
  bool cookie = false;
  std::string windowManager;
};

class XServer {
 public:
  XServer(int width, int height, const ServerOptions& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":n", for DISPLAY.
  const std::string& displayName() const { return displayName_; }
  // The authority file with the server's cookie, or empty.
  const std::string& authority() const { return authority_; }
  Screenshot screenshot();
  // The top-level window with this exact title, or nullopt.
  std::optional<unsigned long> findWindow(const std::string& title);
  // The window's own pixels, at their place on the screen.
  std::optional<WindowGeometry> geometry(unsigned long window);
  // The window with the frame a window manager put around it (the window itself without one).
  std::optional<WindowGeometry> frameGeometry(unsigned long window);
  // The window's icon (_NET_WM_ICON, the first one) as 0xAARRGGBB rows, with its size.
  struct Icon {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  Icon icon(unsigned long window);
  // What another client may do: destroy the window.
  void destroyWindow(unsigned long window);
  // What a window manager sends when the user clicks the close button: WM_DELETE_WINDOW.
  void askToClose(unsigned long window);
  // Runs xdotool (or xrandr) with these arguments on this display and requires it to succeed.
  void xdotool(const std::vector<std::string>& args);
  void xrandr(const std::vector<std::string>& args);
  // Where a window manager runs: moves the pointer by a pixel. Openbox, just started, may leave
  // a window that is mapped then unmapped until some input event comes.
  void nudgeManager();

 private:
  void run(const std::string& tool, const std::vector<std::string>& args);
  pid_t pid_ = -1, hostPid_ = -1, managerPid_ = -1;
  std::string displayName_, authority_;
  void* display_ = nullptr;  // Display*, kept out of this header so X11's macros stay in one file
};

class Process {
 public:
  // Starts `path` with the current environment, less every variable that names a display or an
  // input method, plus `set` (where an empty value leaves the variable out). Standard output and
  // standard error go to files read back later.
  Process(const std::string& path, const std::map<std::string, std::string>& set);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The wait status once the process has ended within `timeout`, else nullopt (still running).
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();
  // User plus system CPU time of all its threads so far.
  double cpuSeconds() const;
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string outPath_, errPath_;
};

// Polls `ready` every ~20 ms until it holds or `timeout` has passed; true when it held.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);
