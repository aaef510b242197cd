// SPDX-License-Identifier: GPL-2.0-only
// e2e_test.cpp - fractals and fractals2 in a real X server, typed at and looked at as a user does.
//
// Every case starts its own Xvfb and program, types real key events with xdotool and waits until
// the screen shows, pixel for pixel, what the headless build of the same explorer draws for the
// same keys. Waits poll the screen with generous timeouts; no fixed sleep stands in for one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "key_buffer.h"
#include "x_session.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// SCREEN_HEIGHT rows of SCREEN_WIDTH palette indices.
using Frame = std::vector<std::uint8_t>;

constexpr auto WINDOW_TIMEOUT = 20s;
// A picture of 21.5 million figures, drawn while other tests share the processor, takes a while.
constexpr auto PICTURE_TIMEOUT = 60s;
constexpr auto EXIT_TIMEOUT = 15s;

// Text rows are counted from 1, as on the screen.
constexpr int firstPixelRow(int textRow) {
  return (textRow - 1) * CELL_HEIGHT;
}
constexpr int PROMPT_ROW = 25;

int pixel(const Frame& f, int column, int row) {
  return f[row * SCREEN_WIDTH + column];
}

Frame headlessFrame() {
  Frame f(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::memcpy(f.data(), screenState.pixel, f.size());
  return f;
}

void restartExplorer(bool fixedFigureRow) {
  state = Explorer{};
  headlessReset();
  state.fixedFigureRow = fixedFigureRow;
}

// The picture after these keys, as readKey returns them; the first one closes the intro.
Frame expectedPicture(const std::vector<std::string>& keys, bool fixedFigureRow = false) {
  restartExplorer(fixedFigureRow);
  for (const std::string& key : keys) headlessScriptKey(key);
  startUp();
  for (;;) {
    drawPicture();
    if (headlessScriptLeft() == 0 && pendingKeyCount() == 0) break;
    readKeyCommand();
  }
  return headlessFrame();
}

// The intro screen with its first (red) prompt written: at start-up, or after these keys (the
// first closes the intro at start-up, the last is ESCAPE).
Frame expectedIntro(const std::vector<std::string>& keysBefore, bool fixedFigureRow = false) {
  restartExplorer(fixedFigureRow);
  for (const std::string& key : keysBefore) headlessScriptKey(key);
  headlessScriptKey("");  // no key yet when the intro asks, so the prompt is written once
  headlessSetClock(0, 0.3);
  try {
    startUp();
    for (;;) {
      drawPicture();
      readKeyCommand();
    }
  } catch (const ScriptEnded&) {
  }
  return headlessFrame();
}

// The frame a screenshot shows, if it shows one the way it must be shown: at the largest
// whole-number scale that fits, centred, every pixel a palette colour, black around it.
struct Shown {
  std::optional<Frame> frame;
  std::string problem;
};

Shown unscale(const Screenshot& s) {
  const int scale = std::min(s.width / SCREEN_WIDTH, s.height / SCREEN_HEIGHT);
  if (scale < 1) return {{}, "screen smaller than the picture"};
  const int left = (s.width - SCREEN_WIDTH * scale) / 2,
            top = (s.height - SCREEN_HEIGHT * scale) / 2;
  Frame f(SCREEN_WIDTH * SCREEN_HEIGHT);
  const auto at = [](int c, int r) {
    return "screen pixel (" + std::to_string(c) + ", " + std::to_string(r) + ")";
  };
  for (int r = 0; r < s.height; ++r)
    for (int c = 0; c < s.width; ++c) {
      const int got = s.at(c, r);
      const int fc = (c - left) / scale, fr = (r - top) / scale;
      const bool inside = c >= left && r >= top && fc < SCREEN_WIDTH && fr < SCREEN_HEIGHT;
      if (got < 0) return {{}, at(c, r) + " is no palette colour"};
      if (!inside) {
        if (got != 0)
          return {{}, at(c, r) + " outside the picture is colour " + std::to_string(got)};
      } else if ((c - left) % scale == 0 && (r - top) % scale == 0) {
        f[fr * SCREEN_WIDTH + fc] = static_cast<std::uint8_t>(got);
      } else if (got != s.at(left + fc * scale, top + fr * scale)) {
        return {{}, at(c, r) + " differs from its block at scale " + std::to_string(scale)};
      }
    }
  return {std::move(f), {}};
}

// Empty when equal; else how many pixels differ and the first few. The prompt, which blinks,
// may show either of its colours where the expected frame has the first one.
std::string difference(const Frame& got, const Frame& expected, bool promptBlinks) {
  long count = 0;
  std::ostringstream first;
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) {
      const int g = pixel(got, c, r), e = pixel(expected, c, r);
      const bool prompt = promptBlinks && r >= firstPixelRow(PROMPT_ROW) &&
                          r < firstPixelRow(PROMPT_ROW + 1) && e == 4 && g == 10;
      if (g == e || prompt) continue;
      if (++count <= 5) first << " (" << c << ", " << r << "): " << g << " instead of " << e << ";";
    }
  if (count == 0) return {};
  return std::to_string(count) + " pixels differ, first" + first.str();
}

// The colours present in one text row of a frame.
std::set<int> coloursInRow(const Frame& f, int textRow, int fromColumn = 1, int toColumn = 80) {
  std::set<int> colours;
  for (int r = firstPixelRow(textRow); r < firstPixelRow(textRow + 1); ++r)
    for (int c = (fromColumn - 1) * CELL_WIDTH; c < toColumn * CELL_WIDTH; ++c)
      colours.insert(pixel(f, c, r));
  return colours;
}

std::string describe(const std::set<int>& colours) {
  std::string s = "{";
  for (int c : colours) s += " " + std::to_string(c);
  return s + " }";
}

// The environment of every program started. In the sanitizer build LeakSanitizer would report,
// at exit, what the libraries under SDL (D-Bus among them) keep until the process ends, and turn
// the exit status into 1; the explorer's own memory is checked by the unit tests, which run the
// same code on the headless screen.
std::map<std::string, std::string> programEnvironment(std::map<std::string, std::string> set) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = set.count("ASAN_OPTIONS") ? set["ASAN_OPTIONS"]
                        : asan && *asan           ? std::string(asan)
                                                  : "";
  set["ASAN_OPTIONS"] = (options.empty() ? "" : options + ":") + "detect_leaks=0";
  return set;
}

// The program's environment in a server: its display (and cookie), plus `extra`.
std::map<std::string, std::string> sessionEnvironment(const XServer& x,
                                                      std::map<std::string, std::string> extra) {
  extra["DISPLAY"] = x.displayName();
  extra["SDL_VIDEODRIVER"] = "x11";
  if (!x.authority().empty() && !extra.count("XAUTHORITY")) extra["XAUTHORITY"] = x.authority();
  return programEnvironment(extra);
}

struct Session {
  Session(const std::string& program, const std::string& windowTitle, int width, int height,
          const ServerOptions& options = {}, const std::map<std::string, std::string>& extra = {})
      : x(width, height, options),
        program(program, sessionEnvironment(x, extra)),
        title(windowTitle) {}
  XServer x;
  Process program;
  std::string title;
  Frame shown;  // the frame last seen to match
};

using Step = std::function<void(Session&)>;

// Types keys with real X key events (XTEST), as from a keyboard, into the focused window.
Step press(std::vector<std::string> keys) {
  return [keys](Session& s) {
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    s.x.xdotool(args);
  };
}

void waitForFrame(Session& s, const Frame& expected, bool promptBlinks, const std::string& what) {
  std::string problem;
  bool ended = false;
  int polls = 0;
  const bool matched = waitUntil(
      [&] {
        if (!s.program.running()) return ended = true;
        if (++polls % 25 == 0) s.x.nudgeManager();
        Shown shown = unscale(s.x.screenshot());
        if (!shown.frame) {
          problem = shown.problem;
          return false;
        }
        problem = difference(*shown.frame, expected, promptBlinks);
        if (problem.empty()) s.shown = std::move(*shown.frame);
        return problem.empty();
      },
      PICTURE_TIMEOUT);
  ASSERT_FALSE(ended) << "the program ended; standard error: " << s.program.standardError();
  ASSERT_TRUE(matched) << what << " never appeared: " << problem;
}

// Extra checks on the frame just matched, each readable on its own.
using FrameCheck = std::function<void(const Frame&)>;

// The intro text's colours by rows: `top` for rows 1 to 8, as it is written in the colour set
// last; 10 for the key table, 11 for the tip, the prompt in 4 or 10, nothing else.
FrameCheck introColours(int top) {
  return [top](const Frame& f) {
    struct Rows {
      int first, last;
      std::set<int> allowed;
      int present;  // -1: the rows are empty
    };
    const Rows table[] = {
        {1, 1, {0, top}, top}, {2, 2, {0}, -1},   {3, 6, {0, top}, top}, {7, 8, {0}, -1},
        {9, 9, {0, 10}, 10},   {10, 10, {0}, -1}, {11, 19, {0, 10}, 10}, {20, 21, {0}, -1},
        {22, 23, {0, 11}, 11}, {24, 24, {0}, -1}, {26, 30, {0}, -1},
    };
    for (const Rows& rows : table)
      for (int row = rows.first; row <= rows.last; ++row) {
        const std::set<int> colours = coloursInRow(f, row);
        EXPECT_TRUE(
            std::includes(rows.allowed.begin(), rows.allowed.end(), colours.begin(), colours.end()))
            << "text row " << row << " holds colours " << describe(colours);
        if (rows.present >= 0) {
          EXPECT_TRUE(colours.count(rows.present)) << "text row " << row;
        }
      }
    const std::set<int> prompt = coloursInRow(f, PROMPT_ROW);
    EXPECT_TRUE(prompt == std::set<int>({0, 4}) || prompt == std::set<int>({0, 10}))
        << "prompt row holds " << describe(prompt);
  };
}

// The default tree: the root point in colour 11 at the centre, its three subtrees in 10, 15
// and 12, nothing else.
void defaultTree(const Frame& f) {
  EXPECT_EQ(pixel(f, 320, 240), 11);
  const std::set<int> colours(f.begin(), f.end());
  EXPECT_EQ(colours, std::set<int>({0, 10, 11, 12, 15})) << describe(colours);
}

// The info line with the defaults: HOEK3 in 12 at columns 1 to 12 and HOEK1 in 10 at columns
// 64 to 75 of row 27, the other settings in 11 on row 28.
void infoRows(const Frame& f) {
  EXPECT_TRUE(coloursInRow(f, 27, 1, 12).count(12));
  EXPECT_TRUE(coloursInRow(f, 27, 64, 75).count(10));
  EXPECT_TRUE(coloursInRow(f, 28, 1, 73).count(11));
}

// FIG 2 at the root: colour 11 (the root's own) lies on the outline of the square from
// column 240, row 160 to column 399, row 319 and nowhere else, its corners drawn. No subtree
// lies below the root, so the bottom side stays whole; the squares of the three children, drawn
// later, cover the other sides in the colours of their subtrees.
void rootSquare(const Frame& f) {
  for (int r = 0; r < SCREEN_HEIGHT; ++r)
    for (int c = 0; c < SCREEN_WIDTH; ++c) {
      if (pixel(f, c, r) != 11) continue;
      const bool side = (c == 240 || c == 399) && r >= 160 && r <= 319;
      const bool topOrBottom = (r == 160 || r == 319) && c >= 240 && c <= 399;
      EXPECT_TRUE(side || topOrBottom) << "colour 11 at (" << c << ", " << r << ")";
    }
  for (const auto& [c, r] : {std::pair{240, 160}, {399, 160}, {240, 319}, {399, 319}})
    EXPECT_EQ(pixel(f, c, r), 11) << "corner (" << c << ", " << r << ")";
  std::set<int> top, bottom, left, right;
  for (int i = 0; i < 160; ++i) {
    top.insert(pixel(f, 240 + i, 160));
    bottom.insert(pixel(f, 240 + i, 319));
    left.insert(pixel(f, 240, 160 + i));
    right.insert(pixel(f, 399, 160 + i));
  }
  EXPECT_EQ(bottom, std::set<int>({11})) << describe(bottom);
  EXPECT_TRUE(top.count(15)) << describe(top);
  EXPECT_TRUE(left.count(12)) << describe(left);
  EXPECT_TRUE(right.count(10)) << describe(right);
}

// The picture that these keys lead to, checked to the pixel; `changes` says whether it must
// differ from the one shown before (so that a key that was lost cannot pass unnoticed).
enum class Change { New, Same };

Step showsPicture(std::vector<std::string> keys, Change change, std::vector<FrameCheck> checks = {},
                  bool fixedFigureRow = false) {
  return [=](Session& s) {
    const Frame expected = expectedPicture(keys, fixedFigureRow);
    if (!s.shown.empty()) {
      if (change == Change::New) {
        ASSERT_NE(expected, s.shown) << "the step shows no change";
      } else {
        ASSERT_EQ(expected, s.shown) << "the step changes the picture";
      }
    }
    ASSERT_NO_FATAL_FAILURE(waitForFrame(s, expected, false, "the picture"));
    for (const FrameCheck& check : checks) check(s.shown);
  };
}

// The intro screen at start-up, its first rows white.
Step showsIntro(bool fixedFigureRow) {
  return [=](Session& s) {
    ASSERT_NO_FATAL_FAILURE(
        waitForFrame(s, expectedIntro({}, fixedFigureRow), true, "the intro screen"));
    introColours(15)(s.shown);
  };
}

// The intro screen shown again after these keys, its first rows in the colour of the info line
// that was written last.
Step showsIntroAfterInfoLine(std::vector<std::string> keys) {
  return [=](Session& s) {
    ASSERT_NO_FATAL_FAILURE(waitForFrame(s, expectedIntro(keys), true, "the intro screen"));
    introColours(11)(s.shown);
  };
}

// The intro screen shown again by ESCAPE: its rows 1 to 8 take the colour set last, the
// prompt's, which depends on when the first intro was left; so the rows from 9 on are compared,
// and rows 1 to 8 must be in one of the prompt's colours.
Step showsIntroAgain() {
  return [](Session& s) {
    const Frame intro = expectedIntro({});
    std::string problem;
    const bool matched = waitUntil(
        [&] {
          Shown shown = unscale(s.x.screenshot());
          if (!shown.frame) return false;
          Frame got = *shown.frame;
          const std::size_t from = firstPixelRow(9) * SCREEN_WIDTH;
          std::copy(intro.begin(), intro.begin() + from, got.begin());
          problem = difference(got, intro, true);
          if (problem.empty()) s.shown = std::move(*shown.frame);
          return problem.empty();
        },
        PICTURE_TIMEOUT);
    ASSERT_TRUE(matched) << "the intro screen did not come back: " << problem;
    const std::set<int> top = coloursInRow(s.shown, 1);
    ASSERT_TRUE(top == std::set<int>({0, 4}) || top == std::set<int>({0, 10})) << describe(top);
    introColours (*top.rbegin())(s.shown);
  };
}

// Right after keys were typed: the picture of `keys` is not yet complete on the screen, so the
// keys came while it was being drawn (else the case would prove nothing).
Step stillDrawing(std::vector<std::string> keys) {
  return [=](Session& s) {
    Shown shown = unscale(s.x.screenshot());
    ASSERT_TRUE(shown.frame) << shown.problem;
    ASSERT_NE(*shown.frame, expectedPicture(keys)) << "the drawing was over before the keys came";
  };
}

// Sends a signal while the picture of `keys` is still being drawn, and checks that it was.
Step signalWhileDrawing(std::vector<std::string> keys, int signal) {
  return [=](Session& s) {
    Shown shown = unscale(s.x.screenshot());
    ASSERT_EQ(kill(s.program.pid(), signal), 0);
    ASSERT_TRUE(shown.frame) << shown.problem;
    ASSERT_NE(*shown.frame, expectedPicture(keys)) << "the drawing was over before the signal";
  };
}

// The program's share of one core while it sits waiting, over a few seconds.
Step idleCostBelow(double share) {
  return [=](Session& s) {
    const double cpu0 = s.program.cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);  // the measurement itself, not a synchronisation
    const double cpu1 = s.program.cpuSeconds();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    EXPECT_LT((cpu1 - cpu0) / wall.count(), share)
        << (cpu1 - cpu0) << " s of processor time in " << wall.count() << " s of waiting";
  };
}

// The window covers the whole screen, or is a window at a whole-number scale, centred.
Step windowIs(bool fullScreen) {
  return [=](Session& s) {
    const Screenshot shot = s.x.screenshot();
    const int scale = std::min(shot.width / SCREEN_WIDTH, shot.height / SCREEN_HEIGHT);
    const WindowGeometry want =
        fullScreen ? WindowGeometry{0, 0, shot.width, shot.height, true}
                   : WindowGeometry{(shot.width - SCREEN_WIDTH * scale) / 2,
                                    (shot.height - SCREEN_HEIGHT * scale) / 2, SCREEN_WIDTH * scale,
                                    SCREEN_HEIGHT * scale, true};
    std::optional<WindowGeometry> g;
    const bool ok = waitUntil(
        [&] {
          // Looked up each time: SDL may replace its window when it sets up its renderer.
          const std::optional<unsigned long> window = s.x.findWindow(s.title);
          g = window ? s.x.geometry(*window) : std::nullopt;
          return g && g->x == want.x && g->y == want.y && g->width == want.width &&
                 g->height == want.height && g->viewable;
        },
        WINDOW_TIMEOUT);
    ASSERT_TRUE(ok) << "window at " << (g ? g->x : -1) << ", " << (g ? g->y : -1) << " size "
                    << (g ? g->width : -1) << " x " << (g ? g->height : -1) << "; wanted " << want.x
                    << ", " << want.y << " size " << want.width << " x " << want.height;
  };
}

// The window's icon is the default tree: 64 x 64, opaque, black with the root's colour and
// those of the three branches (11; 10, 15, 12) and no other.
Step iconIsTheTree() {
  return [](Session& s) {
    const std::optional<unsigned long> window = s.x.findWindow(s.title);
    ASSERT_TRUE(window);
    const XServer::Icon icon = s.x.icon(*window);
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    ASSERT_EQ(icon.pixels.size(), 64u * 64u);
    std::map<std::uint32_t, int> count;
    for (std::uint32_t p : icon.pixels) ++count[p];
    const std::set<std::uint32_t> want = {0xFF000000, 0xFF55FFFF, 0xFF55FF55, 0xFFFFFFFF,
                                          0xFFFF5555};
    std::set<std::uint32_t> got;
    for (const auto& [p, n] : count) got.insert(p);
    EXPECT_EQ(got, want);
    // Each subtree shows many points, on either side of the root and above it.
    for (const std::uint32_t branch : {0xFF55FF55u, 0xFFFFFFFFu, 0xFFFF5555u})
      EXPECT_GT(count[branch], 20) << std::hex << branch;
  };
}

Step closeWindow() {
  return [](Session& s) {
    const std::optional<unsigned long> window = s.x.findWindow(s.title);
    ASSERT_TRUE(window) << "no window titled " << s.title;
    s.x.askToClose(*window);
  };
}

Step sendSignal(int signal) {
  return [=](Session& s) { ASSERT_EQ(kill(s.program.pid(), signal), 0); };
}

Step endsWithStatus(int code) {
  return [=](Session& s) {
    const std::optional<int> status = s.program.waitForExit(EXIT_TIMEOUT);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status)
                                       << (WCOREDUMP(*status) ? " with a core dump" : "");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == code) << "wait status " << *status;
    EXPECT_EQ(s.program.standardOutput(), "");
    EXPECT_EQ(s.program.standardError(), "");
  };
}

Step stillRuns() {
  return [](Session& s) {
    ASSERT_TRUE(s.program.running()) << "standard error: " << s.program.standardError();
  };
}

const std::string UP = "\0H"s, DOWN = "\0P"s, RIGHT = "\0M"s, LEFT = "\0K"s;

using Keys = std::vector<std::string>;

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Keys times(int n, const std::string& key) {
  return Keys(static_cast<std::size_t>(n), key);
}

// The keys to the settings whose deep pictures take longest (about a quarter of a second at NIV
// 15 on two cores here): triangles pointing down, CONTR 1.0000001, HOEK1 -320 and HOEK3 80,
// large figures that cover the screen but for a few pixels.
const Keys LONG_DRAWING =
    Keys{"x"} + times(5, "\r") + times(10, RIGHT) + times(23, "3") + Keys{"5"};

// Start-up, the keys of LONG_DRAWING typed and their pictures checked, then `then`.
std::vector<Step> afterLongDrawingSettings(const std::vector<Step>& then) {
  std::vector<Step> steps{showsIntro(false), press(Keys{"x"} + times(5, "Return")),
                          showsPicture(Keys{"x"} + times(5, "\r"), Change::New),
                          press(times(10, "Right") + times(23, "3") + Keys{"5"}),
                          showsPicture(LONG_DRAWING, Change::New)};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

Step resizeScreen(int width, int height) {
  return [=](Session& s) {
    s.x.xrandr({"-s", std::to_string(width) + "x" + std::to_string(height)});
    ASSERT_TRUE(waitUntil(
        [&] {
          const Screenshot shot = s.x.screenshot();
          return shot.width == width && shot.height == height;
        },
        WINDOW_TIMEOUT))
        << "the screen did not change size";
  };
}

Step destroyWindow() {
  return [](Session& s) {
    const std::optional<unsigned long> window = s.x.findWindow(s.title);
    ASSERT_TRUE(window) << "no window titled " << s.title;
    s.x.destroyWindow(*window);
  };
}

// The intro's prompt shows its second colour: the half-second wait ended.
Step promptBlinks() {
  return [](Session& s) {
    std::set<int> colours;
    const bool blinked = waitUntil(
        [&] {
          Shown shown = unscale(s.x.screenshot());
          if (!shown.frame) return false;
          colours = coloursInRow(*shown.frame, PROMPT_ROW);
          return colours == std::set<int>({0, 10});
        },
        WINDOW_TIMEOUT);
    ASSERT_TRUE(blinked) << "the prompt never turned green; its row holds " << describe(colours);
  };
}

// `n` presses of Alt+Enter typed quickly, then i: the info line's picture shows within `bound`.
Step manyToggles(int n, std::vector<std::string> keysBefore, std::chrono::milliseconds bound) {
  return [=](Session& s) {
    const Frame expected = expectedPicture(keysBefore + Keys{"i"});
    const auto start = std::chrono::steady_clock::now();
    s.x.xdotool(Keys{"key", "--delay", "5"} + times(n, "alt+Return") + Keys{"i"});
    ASSERT_NO_FATAL_FAILURE(waitForFrame(s, expected, false, "the picture with the info line"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took, bound) << took.count() << " ms from the first press until i was shown";
  };
}

// The window's frame lies wholly on the screen; windowed, its pixels are the picture at the
// largest whole-number scale for which the frame fits, the frame centred; full-screen (where the
// window manager makes it so) the window covers the screen, and where the manager refuses,
// the frame does.
Step frameIs(bool fullScreen, bool managerRefusesFullScreen = false) {
  return [=](Session& s) {
    const Screenshot shot = s.x.screenshot();
    std::optional<WindowGeometry> client, frame;
    std::string why;
    int polls = 0;
    const bool ok = waitUntil(
        [&] {
          if (++polls % 25 == 0) s.x.nudgeManager();
          const std::optional<unsigned long> window = s.x.findWindow(s.title);
          client = window ? s.x.geometry(*window) : std::nullopt;
          frame = window ? s.x.frameGeometry(*window) : std::nullopt;
          if (!client || !frame || !client->viewable) return why = "no window", false;
          const WindowGeometry &c = *client, &f = *frame;
          std::ostringstream out;
          out << "window " << c.width << " x " << c.height << " at " << c.x << ", " << c.y
              << "; frame " << f.width << " x " << f.height << " at " << f.x << ", " << f.y;
          why = out.str();
          if (f.x < 0 || f.y < 0 || f.x + f.width > shot.width || f.y + f.height > shot.height)
            return false;
          if (fullScreen && !managerRefusesFullScreen)
            return c.x == 0 && c.y == 0 && c.width == shot.width && c.height == shot.height;
          if (fullScreen)
            return f.x == 0 && f.y == 0 && f.width == shot.width && f.height == shot.height;
          const int extraW = f.width - c.width, extraH = f.height - c.height;
          const int scale = std::max(1, std::min((shot.width - extraW) / SCREEN_WIDTH,
                                                 (shot.height - extraH) / SCREEN_HEIGHT));
          const int wantW = std::min(SCREEN_WIDTH * scale, shot.width - extraW),
                    wantH = std::min(SCREEN_HEIGHT * scale, shot.height - extraH);
          return c.width == wantW && c.height == wantH &&
                 std::abs(2 * f.x + f.width - shot.width) <= 1 &&
                 std::abs(2 * f.y + f.height - shot.height) <= 1;
        },
        WINDOW_TIMEOUT);
    ASSERT_TRUE(ok) << (fullScreen ? "full-screen: " : "windowed: ") << why << "; screen "
                    << shot.width << " x " << shot.height;
  };
}

// Where focus follows the pointer (twm), keys go to the window under it.
Step pointerIntoWindow() {
  return [](Session& s) {
    const std::optional<unsigned long> window = s.x.findWindow(s.title);
    ASSERT_TRUE(window);
    const std::optional<WindowGeometry> g = s.x.geometry(*window);
    ASSERT_TRUE(g);
    s.x.xdotool(
        {"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
  };
}

struct Case {
  std::string name;
  std::string program;  // "fractals" or "fractals2"
  int width, height;
  std::vector<Step> steps;
  ServerOptions server = {};
  std::map<std::string, std::string> environment = {};
};

// Escape, then `key` (xdotool's name) on the intro screen: the intro closes, so the key reached
// the program, and the picture of `picture` is back.
std::vector<Step> keyClosesIntro(const std::string& key, const Keys& picture) {
  return {press({"Escape"}), showsIntroAgain(), press({key}), [=](Session& s) {
            ASSERT_NO_FATAL_FAILURE(waitForFrame(s, expectedPicture(picture), false,
                                                 "the picture after " + key + " on the intro"));
          }};
}

// Every keypad key, in both NumLock states, with and without Shift, closes the intro.
std::vector<Step> everyKeypadKeyClosesIntro() {
  std::vector<Step> steps = {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New)};
  const char* keys[] = {"KP_Insert", "KP_End",  "KP_Down", "KP_Next",  "KP_Left",  "KP_Begin",
                        "KP_Right",  "KP_Home", "KP_Up",   "KP_Prior", "KP_Delete"};
  for (int numLock = 0; numLock < 2; ++numLock) {
    if (numLock) steps.push_back(press({"Num_Lock"}));
    for (const char* key : keys)
      for (const std::string& k : {std::string(key), "shift+" + std::string(key)}) {
        const std::vector<Step> more = keyClosesIntro(k, {"x"});
        steps.insert(steps.end(), more.begin(), more.end());
      }
  }
  steps.push_back(press({"space"}));
  steps.push_back(endsWithStatus(0));
  return steps;
}

// The environment of a program whose wall clock stands still at noon while the monotonic clock
// runs (libfaketime, a fixed time).
std::map<std::string, std::string> stoppedWallClock() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", FAKETIME_PATH},
          {"FAKETIME", "2026-01-01 12:00:00"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"FAKETIME_NO_CACHE", "1"},
          // The sanitizer's runtime cannot come first in the list of libraries then.
          {"ASAN_OPTIONS",
           (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"}};
}

ServerOptions resizableScreen() {
  ServerOptions o;
  o.resizable = true;
  return o;
}

ServerOptions screenOfDepth(int depth) {
  ServerOptions o;
  o.depth = depth;
  return o;
}

ServerOptions withManager(const std::string& name) {
  ServerOptions o;
  o.windowManager = name;
  return o;
}

// The programs of this build, or the installed ones in FRACTALS_BIN_DIR.
std::string programPath(const std::string& name) {
  if (const char* bin = std::getenv("FRACTALS_BIN_DIR"); bin && *bin)
    return std::string(bin) + "/" + name;
  return name == "fractals2" ? FRACTALS2_PATH : FRACTALS_PATH;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table =
      {
          {"IntroAtStartThenSpaceClosesIt",
           "fractals",
           640,
           480,
           {showsIntro(false), windowIs(true), iconIsTheTree(), press({"space"}),
            showsPicture({" "}, Change::New, {defaultTree}), stillRuns(), press({"i"}),
            showsPicture({" ", "i"}, Change::New, {infoRows}), press({"space"}),
            endsWithStatus(0)}},

          {"ArrowOnIntroIsConsumedWhole",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"Up"}), showsPicture({UP}, Change::New, {defaultTree}),
            press({"i"}), showsPicture({UP, "i"}, Change::New, {infoRows}), press({"space"}),
            endsWithStatus(0)}},

          {"UpDrawsLevel7AndEscapeKeepsIt",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New, {defaultTree}),
            press({"Up"}), showsPicture({"x", UP}, Change::New), press({"Escape"}),
            showsIntroAgain(), press({"x"}), showsPicture({"x", UP, "\x1b", "x"}, Change::New),
            press({"space"}), endsWithStatus(0)}},

          {"EscapeAfterInfoLineShowsIntroInItsColour",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x", "i"}), showsPicture({"x", "i"}, Change::New, {infoRows}),
            press({"Escape"}), showsIntroAfterInfoLine({"x", "i", "\x1b"}), press({"x"}),
            showsPicture({"x", "i", "\x1b", "x"}, Change::New, {infoRows}), press({"space"}),
            endsWithStatus(0)}},

          {"EnterFourTimesGivesSquareAtRoot",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New),
            press({"Return", "Return", "Return", "Return"}),
            showsPicture(Keys{"x"} + times(4, "\r"), Change::New, {rootSquare}), press({"space"}),
            endsWithStatus(0)}},

          {"PlusAndMinusFromMainKeysAndKeypad",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x", "Return"}), showsPicture({"x", "\r"}, Change::New),
            press({"plus"}), showsPicture({"x", "\r", "+"}, Change::New), press({"KP_Add"}),
            showsPicture({"x", "\r", "+", "+"}, Change::New), press({"shift+equal"}),
            showsPicture(Keys{"x", "\r"} + times(3, "+"), Change::New), press({"KP_Subtract"}),
            showsPicture(Keys{"x", "\r"} + times(3, "+") + Keys{"-"}, Change::New),
            press({"minus"}),
            showsPicture(Keys{"x", "\r"} + times(3, "+") + times(2, "-"), Change::New),
            press({"space"}), endsWithStatus(0)}},

          // With NumLock off the keypad's digit keys are cursor keys, and with Shift digits; with
          // NumLock on they type digits. Never both: a stray arrow would change NIV.
          {"KeypadArrowsAndDigits",
           "fractals",
           640,
           480,
           {showsIntro(false),
            press({"x"}),
            showsPicture({"x"}, Change::New),
            press({"KP_Up"}),
            showsPicture({"x", UP}, Change::New),
            press({"KP_Right"}),
            showsPicture({"x", UP, RIGHT}, Change::New),
            press({"KP_Down", "KP_Down"}),
            showsPicture({"x", UP, RIGHT, DOWN, DOWN}, Change::New),
            press({"KP_Left"}),
            showsPicture({"x", UP, RIGHT, DOWN, DOWN, LEFT}, Change::New),
            press({"shift+KP_Up", "i"}),  // "8", no command; i shows the info line
            showsPicture({"x", UP, RIGHT, DOWN, DOWN, LEFT, "8", "i"}, Change::New),
            press({"Num_Lock"}),
            press({"KP_Down"}),  // the key marked 2 and cursor down, with NumLock on: "2"
            showsPicture({"x", UP, RIGHT, DOWN, DOWN, LEFT, "8", "i", "2"}, Change::New),
            press({"KP_Up", "i"}),  // "8" again; i hides the info line
            showsPicture({"x", UP, RIGHT, DOWN, DOWN, LEFT, "8", "i", "2", "8", "i"}, Change::New),
            press({"space"}),
            endsWithStatus(0)}},

          // Four keys typed while the 21.5 million squares of NIV 15 are drawn are all applied, in
          // the order typed: + after ENTER leaves SCALE at 1.1 (the other way round ENTER would put
          // it back to 1), and i shows it in the info line.
          {"KeysTypedDuringLongDrawingAreKept", "fractals", 640, 480,
           afterLongDrawingSettings(
               {press(times(8, "Up")), showsPicture(LONG_DRAWING + times(8, UP), Change::New),
                press({"Up", "Down", "Return", "plus", "i"}),
                stillDrawing(LONG_DRAWING + times(9, UP)),
                showsPicture(LONG_DRAWING + times(9, UP) + Keys{DOWN, "\r", "+", "i"}, Change::New),
                press({"space"}), endsWithStatus(0)})},

          {"Fractals2ShowsFixedFigureRow",
           "fractals2",
           640,
           480,
           {[](Session&) {
              ASSERT_NE(expectedIntro({}, true), expectedIntro({}, false)) << "row 11 must differ";
            },
            showsIntro(true), press({"space"}),
            showsPicture({" "}, Change::New, {defaultTree}, true), press({"space"}),
            endsWithStatus(0)}},

          // 1920 x 1080 holds the picture twice over, centred, black around it. Alt+Enter makes a
          // window of that size and back; it is never a key for the program.
          {"LargeScreenScaledAndAltEnter",
           "fractals",
           1920,
           1080,
           {showsIntro(false), windowIs(true), press({"x"}),
            showsPicture({"x"}, Change::New, {defaultTree}), press({"alt+Return"}), windowIs(false),
            showsPicture({"x"}, Change::Same), press({"alt+KP_Enter"}), windowIs(true),
            showsPicture({"x"}, Change::Same), press({"i"}),
            showsPicture({"x", "i"}, Change::New, {infoRows}), press({"space"}),
            endsWithStatus(0)}},

          // Waiting costs next to nothing, also where every present fills a large screen; SIGTERM
          // while waiting ends the program as the space bar does.
          {"IdleWaitingCostsNothing",
           "fractals",
           640,
           480,
           {showsIntro(false), idleCostBelow(0.02), press({"x"}), showsPicture({"x"}, Change::New),
            idleCostBelow(0.02), sendSignal(SIGTERM), endsWithStatus(0)}},

          {"IdleWaitingCostsNothingOnLargeScreen",
           "fractals",
           1920,
           1080,
           {showsIntro(false), idleCostBelow(0.02), press({"x"}), showsPicture({"x"}, Change::New),
            idleCostBelow(0.02), press({"space"}), endsWithStatus(0)}},

          {"ClosingTheWindowEnds",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New), closeWindow(),
            endsWithStatus(0)}},

          {"ClosingTheWindowOnIntroEnds",
           "fractals2",
           640,
           480,
           {showsIntro(true), closeWindow(), endsWithStatus(0)}},

          // The screen changes size while the program runs, no window manager: full-screen
          // follows it (scale and centring again), and so does the window of Alt+Enter.
          {"FullScreenFollowsTheScreensNewSize",
           "fractals",
           640,
           480,
           {showsIntro(false), windowIs(true), press({"x"}), showsPicture({"x"}, Change::New),
            resizeScreen(1280, 1024), windowIs(true), press({"i"}),
            showsPicture({"x", "i"}, Change::New, {infoRows}), press({"alt+Return"}),
            windowIs(false), resizeScreen(800, 600), windowIs(false), press({"alt+Return"}),
            windowIs(true), resizeScreen(640, 480), windowIs(true),
            showsPicture({"x", "i"}, Change::Same), press({"space"}), endsWithStatus(0)},
           resizableScreen()},

          {"ThirtyBitScreen",
           "fractals",
           640,
           480,
           {showsIntro(false), windowIs(true), press({"x"}), showsPicture({"x"}, Change::New),
            press({"space"}), endsWithStatus(0)},
           screenOfDepth(30)},

          // A wall clock that stands still: the prompt blinks all the same and a key closes the
          // intro.
          {
              "StoppedWallClock",
              "fractals",
              640,
              480,
              {showsIntro(false), promptBlinks(), press({"x"}), showsPicture({"x"}, Change::New),
               press({"Escape"}), showsIntroAgain(), promptBlinks(), press({"space"}),
               [](Session& s) {
                 ASSERT_NO_FATAL_FAILURE(
                     waitForFrame(s, expectedPicture({"x"}), false, "the picture"));
               },
               press({"space"}), endsWithStatus(0)},
              {},
              stoppedWallClock()},

          // Another client destroys the window: the user's way out, status 0, nothing written.
          {"WindowDestroyedByAnotherClientEnds",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New), destroyWindow(),
            endsWithStatus(0)}},

          {"WindowDestroyedOnIntroEnds",
           "fractals2",
           640,
           480,
           {showsIntro(true), destroyWindow(), endsWithStatus(0)}},

          // Fifty Alt+Enter presses typed quickly neither stall the program nor queue fifty
          // toggles: the key after them shows at once, and the window ends as it began.
          {"ManyAltEnterPressesDoNotStall",
           "fractals",
           1280,
           1024,
           {showsIntro(false), press({"x"}), showsPicture({"x"}, Change::New),
            manyToggles(50, {"x"}, 2500ms), windowIs(true), press({"space"}), endsWithStatus(0)}},

          {"EveryKeypadKeyReachesTheProgram", "fractals", 640, 480, everyKeypadKeyClosesIntro()},

          // Under a window manager that makes windows full-screen (openbox): full-screen covers
          // the screen; the window of Alt+Enter fits with its frame, centred, also on a screen that
          // holds only the picture itself.
          {"OpenboxLargeScreen",
           "fractals",
           1280,
           1024,
           {showsIntro(false), frameIs(true), press({"x"}), showsPicture({"x"}, Change::New),
            press({"alt+Return"}), frameIs(false), press({"alt+Return"}), frameIs(true),
            showsPicture({"x"}, Change::Same), press({"alt+Return"}), frameIs(false),
            press({"space"}), endsWithStatus(0)},
           withManager("openbox")},

          // A window manager that loses the first request to map the window, as openbox can
          // while it starts: the window is asked for again, and shown.
          {"ManagerLosingTheFirstMapRequest",
           "fractals",
           640,
           480,
           {showsIntro(false), press({"space"}), showsPicture({" "}, Change::New, {defaultTree}),
            press({"space"}), endsWithStatus(0)},
           withManager(FORGETFUL_MANAGER_PATH)},

          {"OpenboxSmallScreen",
           "fractals",
           640,
           480,
           {showsIntro(false), frameIs(true), press({"alt+Return"}), frameIs(false),
            press({"alt+Return"}), frameIs(true), press({"x"}), showsPicture({"x"}, Change::New),
            press({"space"}), endsWithStatus(0)},
           withManager("openbox")},

          // Under a window manager that refuses full-screen (twm): the window is still wholly on
          // the screen, its frame covering it, and after a round trip of Alt+Enter too.
          {"TwmRefusesFullScreen",
           "fractals",
           1280,
           1024,
           {frameIs(true, true), pointerIntoWindow(), press({"alt+Return"}), frameIs(false),
            pointerIntoWindow(), press({"alt+Return"}), frameIs(true, true), pointerIntoWindow(),
            press({"alt+Return"}), frameIs(false), pointerIntoWindow(), press({"space", "space"}),
            endsWithStatus(0)},
           withManager("twm")},

          {"SigtermDuringLongDrawingEnds", "fractals", 640, 480,
           afterLongDrawingSettings({press(times(9, "Up")), stillRuns(),
                                     signalWhileDrawing(LONG_DRAWING + times(9, UP), SIGTERM),
                                     endsWithStatus(0)})},
      };
  return table;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Runs) {
  const Case& c = GetParam();
  Session s(programPath(c.program), c.program, c.width, c.height, c.server, c.environment);
  std::optional<unsigned long> window;
  ASSERT_TRUE(waitUntil(
      [&] {
        window = s.x.findWindow(s.title);
        return window || !s.program.running();
      },
      WINDOW_TIMEOUT));
  ASSERT_TRUE(window) << "no window titled " << s.title
                      << "; standard error: " << s.program.standardError();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    c.steps[i](s);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Without any display the program says so in one line and ends with status 1.
struct NoDisplay {
  std::string name;
  std::string program;
  std::map<std::string, std::string> environment;
};

void PrintTo(const NoDisplay& c, std::ostream* out) {
  *out << c.name;
}

class WithoutDisplay : public testing::TestWithParam<NoDisplay> {};

TEST_P(WithoutDisplay, OneLineOnStandardErrorAndStatus1) {
  const NoDisplay& c = GetParam();
  Process p(programPath(c.program), programEnvironment(c.environment));
  const std::optional<int> status = p.waitForExit(EXIT_TIMEOUT);
  ASSERT_TRUE(status) << "still running without a display";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  const std::string err = p.standardError();
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n') << err;
  EXPECT_EQ(err.rfind(c.program + ": ", 0), 0u) << "the line names the program: " << err;
  EXPECT_EQ(p.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutDisplay,
    testing::Values(NoDisplay{"NoVariables", "fractals", {}},
                    NoDisplay{"NoVariablesFractals2", "fractals2", {}},
                    NoDisplay{"NoRuntimeDirectory", "fractals", {{"XDG_RUNTIME_DIR", ""}}},
                    NoDisplay{"X11Requested", "fractals", {{"SDL_VIDEODRIVER", "x11"}}},
                    NoDisplay{"DisplayWithoutServer", "fractals", {{"DISPLAY", ":999"}}},
                    NoDisplay{"WaylandWithoutRuntimeDirectory",
                              "fractals",
                              {{"SDL_VIDEODRIVER", "wayland"}, {"XDG_RUNTIME_DIR", ""}}}),
    [](const testing::TestParamInfo<NoDisplay>& info) { return info.param.name; });

// An X server the program cannot use: one line on standard error that names the cause, status 1.
struct UnusableServer {
  std::string name;
  ServerOptions server;
  std::map<std::string, std::string> environment;
  std::string cause;  // a part of the line
};

void PrintTo(const UnusableServer& c, std::ostream* out) {
  *out << c.name;
}

class OnUnusableServer : public testing::TestWithParam<UnusableServer> {};

TEST_P(OnUnusableServer, OneLineNamingTheCauseAndStatus1) {
  const UnusableServer& c = GetParam();
  XServer x(640, 480, c.server);
  Process p(programPath("fractals"), sessionEnvironment(x, c.environment));
  const std::optional<int> status = p.waitForExit(EXIT_TIMEOUT);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  const std::string err = p.standardError();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("fractals: ", 0), 0u) << err;
  EXPECT_NE(err.find(c.cause), std::string::npos) << err;
  EXPECT_EQ(p.standardOutput(), "");
}

ServerOptions withCookie() {
  ServerOptions o;
  o.cookie = true;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, OnUnusableServer,
    testing::Values(UnusableServer{"CookieNotGiven",
                                   withCookie(),
                                   {{"XAUTHORITY", "/dev/null"}},
                                   "Authorization required"},
                    UnusableServer{"EightBitScreen", screenOfDepth(8), {}, "true colour"}),
    [](const testing::TestParamInfo<UnusableServer>& info) { return info.param.name; });

}  // namespace
