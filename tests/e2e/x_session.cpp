// SPDX-License-Identifier: GPL-2.0-only
// x_session.cpp - Xvfb, xdotool and the program under test as child processes; screenshots.
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

// Starts X servers and programs as child processes, and watches them through an Xlib connection,
// wait statuses and temporary files. Children go through spawn() with an environment from
// childEnvironment(), so the desktop the test runs on stays out of reach. startServer() blocks
// until the server reports its display number; only then can XServer's constructor connect, and a
// window manager comes last. Tools run to their end inside run(), while a Process stays alive
// beside the test and keeps its wait status once collected. Destructors end what still runs and
// remove the files.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The standard 16-colour palette, as 0xRRGGBB; the screenshot maps back through it.
constexpr std::array<std::uint32_t, 16> PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Variables through which a child could find a display, or an input method that would take
// the keyboard away from the X server's own key events.
constexpr const char* FILTERED[] = {
    "DISPLAY",         "WAYLAND_DISPLAY",
    "SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER",
    "XAUTHORITY",      "XMODIFIERS",
    "GTK_IM_MODULE",   "QT_IM_MODULE",
    "SDL_IM_MODULE",   "DBUS_SESSION_BUS_ADDRESS",
};

// A name in `set` also drops the inherited entry, so the old value cannot stand beside the new
// one: with {"DISPLAY", ":5"} the child gets DISPLAY=:5 alone. With an empty value the variable is
// dropped and nothing is added.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An entry without '=' is taken whole as the name, since substr accepts npos as the length.
    const std::string name = entry.substr(0, entry.find('='));
    bool filtered = set.count(name) > 0;
    for (const char* f : FILTERED) filtered = filtered || name == f;
    if (!filtered) env.push_back(entry);
  }
  for (const auto& [name, value] : set)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// The result points into `strings`, which must outlive it and stay unchanged while it is used. The
// null at the end is how posix_spawn finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns `path`; `actions` may redirect descriptors. Throws when the spawn itself fails. With
// a parent-death signal the child is started through setpriv, which sets that signal and execs
// it in the same process: then a test that is killed (a timeout) leaves no X server or program
// behind.
pid_t spawn(const std::string& path, std::vector<std::string> args, std::vector<std::string> env,
            const posix_spawn_file_actions_t* actions, const char* parentDeathSignal = nullptr) {
  // Checked here because, with setpriv in between, posix_spawn would succeed even for a missing
  // program: the process it starts is setpriv.
  if (access(path.c_str(), X_OK) != 0)
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(errno));
  args.insert(args.begin(), path);
  std::string file = path;
#ifdef SETPRIV_PATH
  if (parentDeathSignal) {
    file = SETPRIV_PATH;
    // The command becomes, for example, setpriv --pdeathsig TERM -- path args; "--" keeps setpriv
    // from reading the program's arguments as its own options.
    args.insert(args.begin(), {file, "--pdeathsig", parentDeathSignal, "--"});
  }
#else
  (void)parentDeathSignal;
#endif
  // Taken after the last insert into `args`, which may move the strings and leave earlier pointers
  // dangling.
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  pid_t pid;
  const int rc = posix_spawn(&pid, file.c_str(), actions, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (rc != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  return pid;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives a name only and creates no file. The process id keeps tests running side by side apart,
// the serial number keeps calls within one process apart: stem "tool-err" in process 1234 may give
// tool-err.1234.1.
std::string temporaryPath(const std::string& stem) {
  static int serial = 0;
  return (std::filesystem::temp_directory_path() /
          (stem + "." + std::to_string(getpid()) + "." + std::to_string(++serial)))
      .string();
}

// Ends a child: SIGTERM, then SIGKILL if it is still there after a while.
void reap(pid_t pid) {
  // -1 stands for a child that was never started. Passed on to kill(), it would signal every
  // process this user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  // 500 rounds of 10 ms give the child about five seconds to end by itself.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait may block; it also collects the child, which would
  // otherwise stay a zombie.
  waitpid(pid, &status, 0);
}

// Windows come and go while the test looks at them; a request about a window that is gone is
// no fault of the test.
int ignoreXError(Display*, XErrorEvent*) {
  // Xlib ignores this value. Its default handler would print the error and end the test process.
  return 0;
}

Display* dpy(void* d) {
  return static_cast<Display*>(d);
}

// The place of the lowest set bit: 0xFF00 gives 8. An empty mask gives 0, as the loop stops at
// once.
int lowestBit(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++shift;
  return shift;
}

// A colour channel of any width (8 bits, 10 on a 30-bit screen) as 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  // The mask's bits must be contiguous, as the count below ends at the first gap. For a 10-bit
  // channel with mask 0x3FF00000 the shift is 20 and the count 10; a value of 0x2AA then loses its
  // two low bits and becomes 0xAA.
  const int shift = lowestBit(mask);
  int bits = 0;
  for (unsigned long m = mask >> shift; m & 1; m >>= 1) ++bits;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<std::uint32_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

// Starts an X server that writes its display number to -displayfd once it accepts connections;
// gives its process and ":n".
std::pair<pid_t, std::string> startServer(const std::string& path, std::vector<std::string> args,
                                          const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The server must not inherit the read end. The write end stays inheritable, because its number
  // is handed over with -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string log = temporaryPath("xserver-log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the redirection of descriptor 1, so that standard error lands in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The descriptor keeps its number in the child, so the parent's fds[1] is valid on the server's
  // command line. -noreset keeps the server from resetting when its last client disconnects.
  args.insert(args.begin(), {"-displayfd", std::to_string(fds[1])});
  args.insert(args.end(), {"-nolisten", "tcp", "-noreset"});
  pid_t pid;
  try {
    pid = spawn(path, args, childEnvironment(env), &actions, "TERM");
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // With this copy open, the pipe would never report end of file, and a server that died at once
  // would be noticed only at the deadline.
  close(fds[1]);

  // The server writes the display number it took, and a newline, once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The newline marks the number as complete; it may arrive in pieces, such as "1" and then "2\n".
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll leads back to the deadline check, at most about 100 ms
    // later.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Read before the file goes, for the exception below. A running server can go on writing to its
  // open descriptor after the name is removed.
  const std::string messages = readFile(log);
  std::filesystem::remove(log);
  if (number.find('\n') == std::string::npos) {
    reap(pid);
    throw std::runtime_error(path + " did not start: " + messages);
  }
  // "12\n" becomes ":12".
  return {pid, ":" + number.substr(0, number.find('\n'))};
}

// An authority file with one MIT-MAGIC-COOKIE-1 entry for every display (family FamilyWild).
std::string writeAuthority() {
  const std::string path = temporaryPath("xauthority");
  std::string entry;
  // Each field is a two-byte length, high byte first, and then the bytes: the 18 characters of
  // "MIT-MAGIC-COOKIE-1" follow 0x00 0x12.
  auto field = [&](const std::string& bytes) {
    entry += static_cast<char>(bytes.size() >> 8);
    entry += static_cast<char>(bytes.size() & 0xFF);
    entry += bytes;
  };
  entry += "\xFF\xFF";  // FamilyWild
  // These two are the address and the display number. The number has to be left empty, which
  // matches any display, because the file is written before the server has picked one.
  field("");
  field("");
  field("MIT-MAGIC-COOKIE-1");
  std::string cookie;
  for (int i = 0; i < 16; ++i) cookie += static_cast<char>((getpid() * 31 + i * 97) & 0xFF);
  field(cookie);
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // server is started with it.
  std::ofstream(path, std::ios::binary) << entry;
  return path;
}

}  // namespace

XServer::XServer(int width, int height, const ServerOptions& options) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> auth;
  if (options.cookie) {
    authority_ = writeAuthority();
    auth = {"-auth", authority_};
  }
  if (options.resizable) {
    // Xephyr in an Xvfb large enough for the sizes xrandr offers it.
    auto [host, hostName] = startServer(XVFB_PATH, {"-screen", "0", "1600x1200x24"}, {});
    hostPid_ = host;
    std::vector<std::string> args = {"-screen", screen, "-resizeable"};
    args.insert(args.end(), auth.begin(), auth.end());
    // childEnvironment() filters the inherited DISPLAY, so Xephyr learns of its host only through
    // this entry.
    std::tie(pid_, displayName_) = startServer(XEPHYR_PATH, args, {{"DISPLAY", hostName}});
  } else {
    std::vector<std::string> args = {"-screen", "0", screen + "x" + std::to_string(options.depth)};
    args.insert(args.end(), auth.begin(), auth.end());
    std::tie(pid_, displayName_) = startServer(XVFB_PATH, args, {});
  }
  XSetErrorHandler(ignoreXError);
  // XOpenDisplay reads the variable from this process's own environment, so it must be set before
  // the connection is made.
  if (!authority_.empty()) setenv("XAUTHORITY", authority_.c_str(), 1);
  display_ = XOpenDisplay(displayName_.c_str());
  if (!display_) {
    // A constructor that throws gets no destructor call, so both servers are ended here; reap()
    // skips hostPid_ when there is no host.
    reap(pid_);
    reap(hostPid_);
    throw std::runtime_error("cannot connect to the X server on " + displayName_);
  }
  if (!options.windowManager.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::map<std::string, std::string> env = {{"DISPLAY", displayName_}};
    if (!authority_.empty()) env["XAUTHORITY"] = authority_;
    const std::string& name = options.windowManager;
    const std::string path = name == "twm" ? TWM_PATH : name == "openbox" ? OPENBOX_PATH : name;
    managerPid_ = spawn(path, {}, childEnvironment(env), &actions, "TERM");
    posix_spawn_file_actions_destroy(&actions);
    // A window manager is there once it redirects the root window's substructure.
    Display* d = dpy(display_);
    // Waiting here lets the manager see the program's very first request to map a window.
    const bool up = waitUntil(
        [&] {
          XWindowAttributes a;
          XGetWindowAttributes(d, DefaultRootWindow(d), &a);
          // all_event_masks joins what all clients have selected, so the manager's selection shows
          // although this connection has made none.
          return (a.all_event_masks & SubstructureRedirectMask) != 0;
        },
        20s);
    if (!up) throw std::runtime_error(options.windowManager + " did not start");
  }
}

XServer::~XServer() {
  // The order matters: the manager is a client of the server, and closing the connection after the
  // server had gone would be a fatal I/O error in Xlib, which ends the process. Xephyr goes before
  // the Xvfb that hosts it.
  reap(managerPid_);
  if (display_) XCloseDisplay(dpy(display_));
  reap(pid_);
  reap(hostPid_);
  if (!authority_.empty()) std::filesystem::remove(authority_);
}

Screenshot XServer::screenshot() {
  Display* d = dpy(display_);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage of the root window failed");
  const Visual* v = a.visual;
  Screenshot shot;
  shot.width = a.width;
  shot.height = a.height;
  shot.index.resize(static_cast<std::size_t>(a.width) * a.height);
  // The last lookup is kept, so a run of equal pixels searches the palette once.
  unsigned long lastPixel = ~0ul;
  std::int8_t lastIndex = -1;
  for (int r = 0; r < a.height; ++r)
    for (int c = 0; c < a.width; ++c) {
      const unsigned long p = XGetPixel(image, c, r);
      if (p != lastPixel) {
        // The channel masks come from the visual, so the pixel layout does not matter: a red of
        // 0xAA with no green or blue gives 0xAA0000, which is palette index 4.
        const std::uint32_t rgb = channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 |
                                  channel(p, v->blue_mask);
        lastPixel = p;
        // Only an exact match sets an index; without this reset an unknown colour would take the
        // index of the colour before it.
        lastIndex = -1;
        for (int i = 0; i < 16; ++i)
          if (PALETTE[i] == rgb) lastIndex = static_cast<std::int8_t>(i);
      }
      shot.index[static_cast<std::size_t>(r) * a.width + c] = lastIndex;
    }
  XDestroyImage(image);
  return shot;
}

namespace {

// The window with this title at or below `w`, looked for through the frames of a manager.
std::optional<unsigned long> findBelow(Display* d, Window w, const std::string& title, int depth) {
  XTextProperty name{};
  if (XGetWMName(d, w, &name) && name.value) {
    const bool same = std::string(reinterpret_cast<char*>(name.value), name.nitems) == title;
    XFree(name.value);
    // A window is compared before its children, so the outermost one with the title wins.
    if (same) return w;
  }
  // findWindow() starts with depth 3 at the root's children, so windows up to four levels below
  // the root are compared.
  if (depth == 0) return {};
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // Fails when the window has gone since its parent was queried; the search then goes on with its
  // siblings.
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return {};
  std::optional<unsigned long> found;
  for (unsigned i = 0; i < count && !found; ++i)
    found = findBelow(d, children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<unsigned long> XServer::findWindow(const std::string& title) {
  Display* d = dpy(display_);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return {};
  std::optional<unsigned long> found;
  // XQueryTree lists children from the bottom of the stack up, so of two top-level windows with
  // the same title the lower one is found.
  for (unsigned i = 0; i < count && !found; ++i) found = findBelow(d, children[i], title, 3);
  if (children) XFree(children);
  return found;
}

// The position in the attributes is relative to the parent, which may be a manager's frame, so the
// window's origin is translated to the root: a borderless client at 4,20 in a borderless frame at
// 100,50 gives 104,70. The border is not counted. A window that has gone gives nullopt.
std::optional<WindowGeometry> XServer::geometry(unsigned long window) {
  Display* d = dpy(display_);
  XWindowAttributes a;
  int x, y;
  Window child;
  if (!XGetWindowAttributes(d, window, &a) ||
      !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    return {};
  // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
  // counts as not viewable.
  return WindowGeometry{x, y, a.width, a.height, a.map_state == IsViewable};
}

std::optional<WindowGeometry> XServer::frameGeometry(unsigned long window) {
  Display* d = dpy(display_);
  Window w = window, root, parent = 0, *children = nullptr;
  unsigned count;
  for (;;) {
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return {};
    if (children) XFree(children);
    // Climbs until the parent is the root; a parent of 0 means that `w` is the root itself.
    if (parent == root || parent == 0) break;
    w = parent;
  }
  // As a child of the root, `w` has its position in root coordinates already and needs no
  // translation. A width of 640 with a border of 1 is reported as 642.
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {};
  // Its outer corner and size, border included.
  return WindowGeometry{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width,
                        a.map_state == IsViewable};
}

XServer::Icon XServer::icon(unsigned long window) {
  Display* d = dpy(display_);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  Icon icon;
  // The property holds width, height and then the pixels. The limit of 1 << 20 counts 32-bit
  // items, so up to 4 MiB are read. A missing or malformed property leaves the icon at 0 x 0.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 2) {
    // Xlib hands out items of format 32 as longs, even where a long has 64 bits, so they must be
    // read as longs and narrowed one by one.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    icon.width = static_cast<int>(items[0]);
    icon.height = static_cast<int>(items[1]);
    const std::size_t n = static_cast<std::size_t>(icon.width) * icon.height;
    // The second condition stops at the end of the data when the property is shorter than its size
    // claims; a 16 x 16 icon needs 2 + 256 items.
    for (std::size_t i = 0; i < n && i + 2 < count; ++i)
      icon.pixels.push_back(static_cast<std::uint32_t>(items[i + 2]));
  }
  if (data) XFree(data);
  return icon;
}

void XServer::destroyWindow(unsigned long window) {
  XDestroyWindow(dpy(display_), window);
  // Returns after the server has processed the request, so a later query already finds the window
  // gone.
  XSync(dpy(display_), False);
}

void XServer::askToClose(unsigned long window) {
  Display* d = dpy(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. It is only a
  // request: the window stays until the program acts on it.
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
}

void XServer::xdotool(const std::vector<std::string>& args) {
  run(XDOTOOL_PATH, args);
}

void XServer::nudgeManager() {
  if (managerPid_ <= 0) return;
  static int step = 0;
  // The column alternates between 2 and 1 from call to call, so each call asks for a different
  // place than the one before and the pointer really moves.
  xdotool({"mousemove", std::to_string(1 + ++step % 2), "1"});
}

void XServer::xrandr(const std::vector<std::string>& args) {
  run(XRANDR_PATH, args);
}

// Waits for the tool without a time limit. A nonzero exit status or death by a signal throws, with
// the command line and what the tool wrote to standard error.
void XServer::run(const std::string& tool, const std::vector<std::string>& args) {
  const std::string err = temporaryPath("tool-err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::map<std::string, std::string> env = {{"DISPLAY", displayName_}};
  if (!authority_.empty()) env["XAUTHORITY"] = authority_;
  pid_t pid;
  try {
    // No parent-death signal, so the tool is started directly and not through setpriv.
    pid = spawn(tool, args, childEnvironment(env), &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // Read after the wait, when the tool has written all it will write.
  const std::string message = readFile(err);
  std::filesystem::remove(err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command = tool;
    for (const std::string& a : args) command += " " + a;
    throw std::runtime_error(command + " failed: " + message);
  }
}

Process::Process(const std::string& path, const std::map<std::string, std::string>& set)
    : outPath_(temporaryPath("program-out")), errPath_(temporaryPath("program-err")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  try {
    // KILL, unlike the servers' TERM, cannot be caught or ignored by the program under test.
    pid_ = spawn(path, {}, childEnvironment(set), &actions, "KILL");
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  // Once the status has been collected the system may give the process id to another process, so
  // it must not be signalled any more.
  if (!status_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
}

// A child can be waited for only once, so its status is kept in status_; later calls return it at
// once, and the destructor relies on it.
std::optional<int> Process::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    // Tested after waitpid, so a timeout of zero still looks once, which running() needs.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

// May collect the child as a side effect; the status stays available from waitForExit().
bool Process::running() {
  return !waitForExit(0ms);
}

// The kernel counts in clock ticks: 150 ticks at 100 per second are 1.5 seconds. Without a stat
// file to read, as after the child has been collected, the text is empty, npos + 1 wraps to 0 and
// the result is 0.
double Process::cpuSeconds() const {
  const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
  // The fields after the command name in parentheses, which may itself hold spaces: the state
  // is field 3, utime field 14 and stime field 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  unsigned long long ticks = 0;
  // Reading starts at field 3, the first after the parenthesis, and only fields 14 and 15 are
  // added.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// May be called while the program runs, and then gives what has been written so far; output still
// in the program's own buffer is not in the file.
std::string Process::standardOutput() const {
  return readFile(outPath_);
}

std::string Process::standardError() const {
  return readFile(errPath_);
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so `ready` is called at least once, and once more after the last
    // sleep; the call can therefore outlast `timeout` by a sleep and the time `ready` takes.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}
