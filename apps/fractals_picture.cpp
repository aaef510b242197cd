// SPDX-License-Identifier: GPL-2.0-only
// fractals-picture: the explorer on the headless screen, the keys a user would type after
// start-up, and the screen at the end written as a PNG file.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "icon.h"
#include "key_buffer.h"
#include "png_file.h"
#include "scaled_frame.h"

#ifndef FRACTALS_VERSION
// Turns the command line into a scripted session of the explorer and saves the final screen as an
// indexed PNG. parseArguments expands the key words into Options; runExplorer queues them for the
// headless screen and alternates pictures with key commands until an exception ends the loop. main
// then chooses the plain frame, the scaled picture or a reduced icon and attaches the text chunks.
// The result travels through the globals state and screenState, so the run must precede everything
// main reads from them. Progress reports from its own thread, guarded by its own mutex.
#define FRACTALS_VERSION "unknown"
#endif

namespace {

constexpr const char* PROGRAM = "fractals-picture";
constexpr int MAX_SCALE = 8;
// Each repeat is stored as its own string in Options::keys, so this bounds what one word can add.
constexpr long MAX_REPEAT = 100000;
// The maximum is a first filter; parseArguments later holds the size to the rows of the picture at
// the chosen scale.
constexpr int MIN_ICON = 16, MAX_ICON = 480 * MAX_PICTURE_SCALE;

constexpr const char* HELP =
    "Usage: fractals-picture [options] KEY... -o FILE.png\n"
    "Starts the fractal explorer without a window, applies the keys as a user would type them\n"
    "after start-up (the first closes the intro screen) and writes the screen at the end as an\n"
    "indexed 16-colour PNG. It stops after space, as the program does.\n"
    "\n"
    "Keys: up down left right enter esc space + - i 1 2 3 5; any other single character as\n"
    "itself; KEY*N types KEY N times (for example up*4).\n"
    "\n"
    "Options:\n"
    "  -o FILE       the PNG file to write; - writes to standard output\n"
    "  --scale K     draw K times as large (K = 1 to 8; default 1)\n"
    "  --icon SIZE   write the centre square reduced to SIZE x SIZE (16 up to the\n"
    "                picture's height, 480 times the scale)\n"
    "  --info        print the settings reached (FIG NIV CONTR SCALE HOEK1 HOEK3)\n"
    "  --time        print the drawing time of the last picture\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Example: fractals-picture x enter*4 up*2 -o squares.png (x closes the intro screen)\n";

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", PROGRAM, message.c_str(), PROGRAM);
  // Status 2 marks a bad command line; a failed write gives 1.
  std::exit(2);
}

struct Options {
  std::vector<std::string> keys;  // as readKey hands them over
  std::string typed;              // the keys as given, for the picture's text chunk
  std::string output;
  bool haveOutput = false;
  int scale = 1;
  // 0 means no reduction; accepted sizes start at 16, so the two cannot be confused.
  int icon = 0;
  bool info = false, time = false;
};

// The key string of a key name; false when it is no key.
bool keyByName(std::string_view name, std::string& key) {
  // The cursor keys begin with a zero character, so their length is given explicitly; a view made
  // from the bare literal would stop there and be empty.
  static const struct {
    std::string_view name, key;
  } NAMED[] = {{"up", std::string_view("\0H", 2)},
               {"down", std::string_view("\0P", 2)},
               {"left", std::string_view("\0K", 2)},
               {"right", std::string_view("\0M", 2)},
               {"enter", "\r"},
               {"esc", "\x1b"},
               {"space", " "}};
  for (const auto& n : NAMED)
    if (name == n.name) {
      key = n.key;
      return true;
    }
  // One byte, not one character: a letter that takes several bytes in UTF-8 is refused, as is an
  // empty name.
  if (name.size() == 1) {
    key.assign(1, name[0]);
    return true;
  }
  return false;
}

// A whole number from lo to hi, the whole text; false otherwise.
bool wholeNumber(std::string_view text, long lo, long hi, long& value) {
  // Nine digits reach at most 999999999, which fits even a 32-bit long, so the sum below cannot
  // overflow. Leading zeros count towards the nine. On failure value is left untouched.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

void addKeys(Options& options, std::string_view word) {
  std::string_view name = word;
  long repeat = 1;
  // The last star separates key and count, and a star in front is a key itself: "up*4" is up four
  // times, "*" is one star, "**3" is three stars. "up*" has an empty count and is refused.
  const std::size_t star = word.rfind('*');
  if (star != std::string_view::npos && star > 0) {
    name = word.substr(0, star);
    if (!wholeNumber(word.substr(star + 1), 1, MAX_REPEAT, repeat))
      usageError("bad repeat count in \"" + std::string(word) + "\" (KEY*N, N = 1 to " +
                 std::to_string(MAX_REPEAT) + ")");
  }
  std::string key;
  if (!keyByName(name, key)) usageError("unknown key \"" + std::string(name) + "\"");
  for (long i = 0; i < repeat; ++i) options.keys.push_back(key);
  if (!options.typed.empty()) options.typed += ' ';
  // The word is kept unexpanded, "up*4" rather than four ups, so the recorded command stays short.
  options.typed += word;
}

Options parseArguments(int argc, char** argv) {
  Options options;
  bool keysOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Captures i by reference and advances it, so the loop skips the value it hands out. The next
    // word is taken even if it looks like an option: "-o --info" names a file.
    const auto value = [&](const char* what) -> std::string_view {
      if (i + 1 >= argc) usageError(std::string(a) + " needs " + what);
      return argv[++i];
    };
    if (keysOnly) {
      addKeys(options, a);
    } else if (a == "--") {
      // From here on words are keys, so a later -o is refused as an unknown key; options must come
      // before this.
      keysOnly = true;
    } else if (a == "--help") {
      std::fputs(HELP, stdout);
      // Output is buffered, so a failed write may show up only at the flush; the status reports
      // it.
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (a == "--version") {
      std::printf("%s %s\n", PROGRAM, FRACTALS_VERSION);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (a == "-o") {
      options.output = value("a file name");
      if (options.output.empty()) usageError("-o needs a file name");
      options.haveOutput = true;
    } else if (a == "--scale") {
      const std::string_view k = value("a whole number from 1 to 8");
      long scale = 0;
      if (!wholeNumber(k, 1, MAX_SCALE, scale))
        usageError("bad --scale \"" + std::string(k) + "\": a whole number from 1 to 8");
      options.scale = static_cast<int>(scale);
    } else if (a == "--icon") {
      const std::string_view s = value("a size in pixels");
      long size = 0;
      if (!wholeNumber(s, MIN_ICON, MAX_ICON, size))
        usageError("bad --icon \"" + std::string(s) + "\": a whole number from 16 to 3840");
      options.icon = static_cast<int>(size);
    } else if (a == "--info") {
      options.info = true;
    } else if (a == "--time") {
      options.time = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-" && a.find('*') != 1) {
      // A lone - and a repeated one are keys and do not get here: in "-*3" the star is at index 1.
      usageError("unknown option \"" + std::string(a) + "\"");
    } else {
      addKeys(options, a);
    }
  }
  if (!options.haveOutput) usageError("no output file: give -o FILE.png (or -o - for stdout)");
  if (options.output == "-" && (options.info || options.time))
    usageError("--info and --time print to standard output, which -o - takes for the picture");
  // Checked after the loop because --scale may follow --icon. With 480 rows, --icon 960 needs at
  // least --scale 2.
  if (options.icon > SCREEN_HEIGHT * options.scale)
    usageError("--icon " + std::to_string(options.icon) + " is larger than the picture's " +
               std::to_string(SCREEN_HEIGHT * options.scale) + " rows; use a larger --scale");
  return options;
}

// Shows on standard error, when that is a terminal, how long the current picture has taken,
// once it has taken more than a second.
class Progress {
 public:
  // The thread starts in the body, once the mutex, condition and flags declared after thread_
  // exist; run() uses them at once.
  Progress() : shown_(isatty(STDERR_FILENO) == 1) {
    if (shown_) thread_ = std::thread([this] { run(); });
  }
  ~Progress() {
    if (!shown_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    // Joined outside the lock, which run() needs to wake up and leave. After the join nothing more
    // is printed, so written_ can be read without the mutex and the line erased for good.
    thread_.join();
    if (written_) std::fputs("\r\033[K", stderr);
  }
  void startPicture(int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    number_ = number;
    start_ = std::chrono::steady_clock::now();
    drawing_ = true;
  }
  void endPicture() {
    std::lock_guard<std::mutex> lock(mutex_);
    drawing_ = false;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      // Waiting releases the mutex, so the drawing thread can start and end pictures. An early
      // wake-up does no harm: the flags and the time are tested again.
      wake_.wait_for(lock, std::chrono::milliseconds(200));
      if (done_ || !drawing_) continue;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      if (seconds < 1) continue;
      // Returns to the line's start and clears its tail, so a shorter text leaves no remains.
      // Printed under the lock, so endPicture waits for a line in progress.
      std::fprintf(stderr, "\r%s: drawing picture %d, %.1f s\033[K", PROGRAM, number_, seconds);
      written_ = true;
    }
  }
  // Set once before the thread starts, hence read without the mutex.
  bool shown_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, drawing_ = false, written_ = false;
  int number_ = 0;
  std::chrono::steady_clock::time_point start_;
};

struct Run {
  int pictures = 0;         // pictures drawn
  // Stays -1 until a picture is finished; main tests pictures before printing it.
  double lastSeconds = -1;  // drawing time of the last one
};

// Start-up, then the main cycle until the program ends (space) or the keys run out.
Run runExplorer(const Options& options) {
  headlessReset();
  for (const std::string& key : options.keys) headlessScriptKey(key);
  // One empty reading at the end: an intro screen left open writes its first prompt, as it does
  // in the program, before the keys run out (the clock moves on so that its wait ends).
  headlessScriptKey("");
  headlessSetClock(0, 0.3);
  setPictureScale(options.scale);
  Run run;
  Progress progress;
  try {
    startUp();
    for (;;) {
      // Every picture but the last is cleared by the next key: only the last is drawn at the
      // scale asked for. The next key is read by readKeyCommand, which ends the program on space.
      const std::size_t next = options.keys.size() + 1 - headlessScriptLeft();
      setScaledFigures(next >= options.keys.size() || options.keys[next] == " ");
      progress.startPicture(run.pictures + 1);
      const auto start = std::chrono::steady_clock::now();
      drawPicture();
      run.lastSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      progress.endPicture();
      ++run.pictures;
      // The loop's way out: the exceptions caught below are the normal end of a run, and run is
      // declared outside the try so its figures survive them.
      readKeyCommand();
    }
  } catch (const ProgramEnded&) {
  } catch (const ScriptEnded&) {
  }
  return run;
}

std::string settingsText() {
  const Settings& s = state.settings;
  char text[256];
  // Nine significant digits are enough to give back the exact float. The HOEK values are in
  // radians.
  std::snprintf(text, sizeof text, "FIG %.9g NIV %.9g CONTR %.9g SCALE %.9g HOEK1 %.9g HOEK3 %.9g",
                s.FIG, s.NIV, s.CONTR, s.SCALE, state.branchTable.turn[1],
                state.branchTable.turn[3]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);
  const Run run = runExplorer(options);

  // Declared out here because picture points into it until savePng is done.
  std::vector<std::uint8_t> icon;
  PngPicture picture{&screenState.pixel[0][0], SCREEN_WIDTH, SCREEN_HEIGHT, {}};
  if (options.scale > 1) {
    const ScaledPicture scaled = scaledPicture();
    picture = {scaled.pixels, scaled.width, scaled.height, {}};
  }
  if (options.icon > 0) {
    // Works on whatever picture holds by now, so with --scale the icon is reduced from the larger
    // drawing.
    icon = reduceToIcon(picture.pixels, picture.width, picture.height, options.icon);
    picture = {icon.data(), options.icon, options.icon, {}};
  }
  std::string command = std::string(PROGRAM);
  if (options.scale > 1) command += " --scale " + std::to_string(options.scale);
  if (options.icon > 0) command += " --icon " + std::to_string(options.icon);
  if (!options.typed.empty()) command += " " + options.typed;
  // Set last, since replacing picture above also empties its text.
  picture.text = {{"Software", std::string(PROGRAM) + " " + FRACTALS_VERSION},
                  {"Source", command},
                  {"Comment", settingsText()}};
  std::string error;
  if (!savePng(options.output, picture, error)) {
    std::fprintf(stderr, "%s: cannot write %s\n", PROGRAM, error.c_str());
    return 1;
  }
  // Printed after the PNG is saved, so a failed save reports no settings.
  if (options.info) {
    const Settings& s = state.settings;
    std::printf("FIG %.9g\nNIV %.9g\nCONTR %.9g\nSCALE %.9g\nHOEK1 %.9g\nHOEK3 %.9g\n", s.FIG,
                s.NIV, s.CONTR, s.SCALE, state.branchTable.turn[1], state.branchTable.turn[3]);
  }
  if (options.time) {
    if (run.pictures == 0)
      std::printf("TIME none (no picture drawn)\n");
    else
      std::printf("TIME %.6f s\n", run.lastSeconds);
  }
  // Catches write errors that the buffered printf calls above did not report.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write standard output\n", PROGRAM);
    return 1;
  }
  return 0;
}
