// SPDX-License-Identifier: GPL-2.0-only
// picture_tool_test.cpp - fractals-picture as a user runs it: the file it writes, decoded with
// libpng, against the frame the headless explorer draws in this process for the same keys; its
// printed settings; and its refusals, each with one line on standard error and no file.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "explorer.h"
#include "frame.h"
#include "headless.h"
#include "key_buffer.h"
#include "palette.h"
#include "plain_picture.h"
#include "png_file.h"
#include "run_program.h"

namespace {

// The path is a macro supplied by the build, so these tests run the built program as a separate
// process rather than calling its functions.
const std::string TOOL = FRACTALS_PICTURE_PATH;
// The length 2 is needed because each literal begins with a NUL. Without it the constructor would
// stop at once and all four arrows would be the same empty string.
const std::string UP("\0H", 2), DOWN("\0P", 2), LEFT("\0K", 2), RIGHT("\0M", 2);

// The explorer after these keys (as readKey returns them), run in this process.
void runHere(const std::vector<std::string>& keys) {
  // Everything a run leaves behind is global, so each run first puts back the explorer's state and
  // then the headless side. Tests read state and screenState after this returns, and the next call
  // overwrites both, so they must take what they need before calling it again.
  state = Explorer{};
  headlessReset();
  for (const std::string& key : keys) headlessScriptKey(key);
  headlessScriptKey("");
  headlessSetClock(0, 0.3);
  // The loop has no exit of its own: a run finishes only by one of the two exceptions below. Both
  // are ordinary ends and leave the last picture in place to be compared; an exception of another
  // type passes through and fails the test.
  try {
    startUp();
    for (;;) {
      drawPicture();
      readKeyCommand();
    }
  } catch (const ProgramEnded&) {
  } catch (const ScriptEnded&) {
  }
}

// Reads the two-dimensional pixel array as one run of bytes, row after row, which is also the
// order in which the tests index the decoded file. The result is a copy, so it stays valid when a
// later run redraws the screen.
std::vector<std::uint8_t> headlessFrame() {
  const std::uint8_t* p = &screenState.pixel[0][0];
  return {p, p + SCREEN_WIDTH * SCREEN_HEIGHT};
}

// Returns the first chunk with this key. A missing one gives a readable text instead of an empty
// string, so the failed comparison itself says which chunk was absent.
std::string textChunk(const DecodedPng& png, const std::string& key) {
  for (const auto& [k, text] : png.text)
    if (k == key) return text;
  return "(no " + key + " chunk)";
}

// The two lists spell the same input twice and must be kept in step by hand: "enter*3" among the
// words stands for three "\r" among the keys.
struct SameFrameCase {
  const char* name;
  std::vector<std::string> words;  // as typed on the command line
  std::vector<std::string> keys;   // as readKey returns them
};

class SameFrame : public testing::TestWithParam<SameFrameCase> {};

TEST_P(SameFrame, FileIsTheHeadlessFramePixelForPixel) {
  const SameFrameCase& c = GetParam();
  ScratchDirectory dir;
  const std::string file = dir.path() + "/picture.png";
  std::vector<std::string> arguments = c.words;
  // The output option is added here and not in the cases, so that c.words holds just what the
  // Source chunk is expected to repeat.
  arguments.insert(arguments.end(), {"-o", file});
  const ProgramRun run = runProgram(TOOL, arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // An exact match of the listing also shows that no temporary file stays behind after a
  // successful run.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"picture.png"});

  DecodedPng png;
  std::string error;
  ASSERT_TRUE(readPng(file, png, error)) << error;
  // The size checks stop the test on failure because the pixel loop below uses one index for both
  // pictures, which is meaningful only if their widths agree.
  ASSERT_EQ(png.width, SCREEN_WIDTH);
  ASSERT_EQ(png.height, SCREEN_HEIGHT);
  EXPECT_EQ(png.bitDepth, 4);
  EXPECT_EQ(png.palette, std::vector<std::uint32_t>(std::begin(PALETTE), std::end(PALETTE)));

  // This run also sets the state from which the expected Comment text is built below, so it has to
  // come before that text is formatted.
  runHere(c.keys);
  const std::vector<std::uint8_t> expected = headlessFrame();
  long different = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) different += png.pixels[i] != expected[i];
  EXPECT_EQ(different, 0) << "pixels differ from the headless frame";

  // A space goes before each word, so the words x and up*2 give "fractals-picture x up*2", and no
  // words at all give the bare name without a trailing space.
  std::string typed;
  for (const std::string& w : c.words) typed += " " + w;
  EXPECT_EQ(textChunk(png, "Source"), "fractals-picture" + typed);
  char settings[256];
  // Nine significant digits are enough to tell any two single-precision values apart, so equal
  // text here means equal stored settings, not merely close ones.
  std::snprintf(settings, sizeof settings,
                "FIG %.9g NIV %.9g CONTR %.9g SCALE %.9g HOEK1 %.9g HOEK3 %.9g", state.settings.FIG,
                state.settings.NIV, state.settings.CONTR, state.settings.SCALE,
                state.branchTable.turn[1], state.branchTable.turn[3]);
  EXPECT_EQ(textChunk(png, "Comment"), settings);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Keys, SameFrame,
    testing::Values(SameFrameCase{"IntroAtStart", {}, {}},
                    SameFrameCase{"DefaultPicture", {"x"}, {"x"}},
                    SameFrameCase{"EveryFigureAtDepth8",
                                  {"x", "up*2", "enter*3"},
                                  {"x", UP, UP, "\r", "\r", "\r"}},
                    SameFrameCase{"InfoLineAndAngles",
                                  {"space", "i", "1*2", "5*3", "right", "+"},
                                  {" ", "i", "1", "1", "5", "5", "5", RIGHT, "+"}},
                    SameFrameCase{"SierpinskyTip",
                                  {"x", "3*3", "2*3", "enter*5", "+*5"},
                                  {"x", "3", "3", "3", "2", "2", "2", "\r", "\r", "\r", "\r", "\r",
                                   "+", "+", "+", "+", "+"}},
                    SameFrameCase{"EscapeShowsIntroAgain", {"x", "up", "esc"}, {"x", UP, "\x1b"}},
                    SameFrameCase{"StopsAfterSpace",
                                  {"x", "enter", "left*2", "space", "up*5"},
                                  {"x", "\r", LEFT, LEFT, " ", UP, UP, UP, UP, UP}},
                    SameFrameCase{"OtherCharactersAsThemselves",
                                  {"x", "I", "4", "=", "*", "-", "down"},
                                  {"x", "I", "4", "=", "*", "-", DOWN}}),
    [](const testing::TestParamInfo<SameFrameCase>& info) { return info.param.name; });

TEST(PictureTool, InfoPrintsTheStoredSettingsInFullPrecision) {
  // The picture goes to /dev/null, which leaves standard output to the printed settings. A refusal
  // case further down covers asking for both on standard output.
  const ProgramRun run = runProgram(
      TOOL, {"--info", "--time", "x", "right*10", "-*5", "3*27", "5*9", "up*3", "-o", "/dev/null"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> keys = {"x"};
  // These counts repeat the ones on the command line above; a change to either must be made in
  // both.
  for (int i = 0; i < 10; ++i) keys.push_back(RIGHT);
  for (int i = 0; i < 5; ++i) keys.push_back("-");
  for (int i = 0; i < 27; ++i) keys.push_back("3");
  for (int i = 0; i < 9; ++i) keys.push_back("5");
  for (int i = 0; i < 3; ++i) keys.push_back(UP);
  runHere(keys);
  char expected[512];
  // The text ends after "TIME " because the figure that follows differs from run to run. Only this
  // prefix is compared exactly.
  std::snprintf(expected, sizeof expected,
                "FIG %.9g\nNIV %.9g\nCONTR %.9g\nSCALE %.9g\nHOEK1 %.9g\nHOEK3 %.9g\nTIME ",
                state.settings.FIG, state.settings.NIV, state.settings.CONTR, state.settings.SCALE,
                state.branchTable.turn[1], state.branchTable.turn[3]);
  // It must stop the test on failure: the substr that extracts the seconds starts at this length
  // and would throw if the output were shorter.
  ASSERT_EQ(run.out.substr(0, std::strlen(expected)), expected) << run.out;
  // The single-precision ends of the steps, as the program reaches them.
  EXPECT_NE(run.out.find("CONTR 1.00000012\n"), std::string::npos) << run.out;
  // The nearest floats below 0.5 are 2^-25 apart, and this value is three such steps down: 0.5 - 3
  // * 0.0000000298 = 0.499999911. A tool that worked in double precision or rounded its output
  // would print something else.
  EXPECT_NE(run.out.find("SCALE 0.499999911\n"), std::string::npos) << run.out;
  // stod stops at the space before the unit, so the " s" can stay in the string and is checked
  // separately.
  const double seconds = std::stod(run.out.substr(std::strlen(expected)));
  EXPECT_GT(seconds, 0);
  EXPECT_LT(seconds, 60);
  EXPECT_EQ(run.out.substr(run.out.size() - 3), " s\n");
}

TEST(PictureTool, DashWritesThePictureToStandardOutput) {
  ScratchDirectory dir;
  const std::string file = dir.path() + "/out.png";
  RunSettings settings;
  // Standard output is directed into a file so that the binary picture can be decoded from disk by
  // the same reader as the other tests use.
  settings.stdoutPath = file;
  const ProgramRun run = runProgram(TOOL, {"x", "enter", "-o", "-"}, settings);
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedPng png;
  std::string error;
  ASSERT_TRUE(readPng(file, png, error)) << error;
  runHere({"x", "\r"});
  EXPECT_TRUE(png.pixels == headlessFrame());
}

TEST(PictureTool, IconIsTheCentreSquareReduced) {
  ScratchDirectory dir;
  const std::string file = dir.path() + "/icon.png";
  const ProgramRun run = runProgram(TOOL, {"--icon", "48", "x", "-o", file});
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedPng png;
  std::string error;
  ASSERT_TRUE(readPng(file, png, error)) << error;
  ASSERT_EQ(png.width, 48);
  ASSERT_EQ(png.height, 48);
  // Every icon pixel is black exactly where its 10 x 10 block of the centre square is.
  runHere({"x"});
  // The square is 480 pixels a side and starts at column 80. Icon pixel x = 1, y = 2 therefore
  // stands for columns 90 to 99 and rows 20 to 29.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      // One coloured pixel among the hundred is enough to make the icon pixel lit, so thin lines
      // must survive the reduction. Which colour it gets is not checked.
      bool lit = false;
      for (int r = y * 10; r < y * 10 + 10; ++r)
        for (int c = 80 + x * 10; c < 80 + x * 10 + 10; ++c) lit |= screenState.pixel[r][c] != 0;
      ASSERT_EQ(png.pixels[y * 48 + x] != 0, lit) << "icon pixel " << x << ", " << y;
    }
}

// A refusal: the status, a piece of the one line on standard error, and no file left behind.
struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;  // "DIR" stands for a scratch directory
  // In the cases below, 2 goes with a command line that is refused and 1 with a picture that could
  // not be written.
  int status;
  const char* message;
  // The two last members have defaults so that a case can leave them out. One that needs only
  // stdoutPath must still give -1 here, since the values are matched by position.
  long fileSizeLimit = -1;
  const char* stdoutPath = "";
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, OneLineOnStandardErrorAndNoFile) {
  const RefusalCase& c = GetParam();
  ScratchDirectory dir;
  std::vector<std::string> arguments;
  for (std::string a : c.arguments) {
    // Only a leading DIR is replaced: "DIR/p.png" becomes a file in the scratch directory, and
    // "DIR" alone becomes the directory itself.
    if (a.rfind("DIR", 0) == 0) a = dir.path() + a.substr(3);
    arguments.push_back(a);
  }
  RunSettings settings;
  settings.fileSizeLimit = c.fileSizeLimit;
  settings.stdoutPath = c.stdoutPath;
  const ProgramRun run = runProgram(TOOL, arguments, settings);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // Without this stop an empty message would pass the next check: find would return npos, and
  // size() - 1 would wrap round to the same value.
  ASSERT_FALSE(run.err.empty());
  // The first newline being the last character proves both that there is exactly one line and that
  // it is finished.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  EXPECT_EQ(run.err.rfind("fractals-picture: ", 0), 0u) << run.err;
  // When a case sends standard output elsewhere, there is no captured text to judge, so the check
  // is left out.
  if (c.stdoutPath[0] == '\0') {
    EXPECT_EQ(run.out, "");
  }
  // Nothing in the directory: no picture, no temporary file.
  std::vector<std::string> left;
  for (const std::string& name : dir.entries())
    if (name != "sub") left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The numeric cases sit close to what is accepted: --scale refuses 0 and 9, while later tests use
// 2 to 8. FullDisk imitates a full disk with a limit of 512 bytes, too few for the picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"UnknownKeyName", {"x", "pgup", "-o", "DIR/p.png"}, 2, "unknown key \"pgup\""},
        RefusalCase{"UnknownKeyCaseMatters", {"x", "Up", "-o", "DIR/p.png"}, 2, "unknown key"},
        RefusalCase{"BadRepeat", {"x", "up*", "-o", "DIR/p.png"}, 2, "bad repeat count"},
        RefusalCase{"ZeroRepeat", {"x", "up*0", "-o", "DIR/p.png"}, 2, "bad repeat count"},
        RefusalCase{"HugeRepeat", {"x", "up*100001", "-o", "DIR/p.png"}, 2, "bad repeat count"},
        RefusalCase{"ScaleMissing", {"x", "-o", "DIR/p.png", "--scale"}, 2, "--scale needs"},
        RefusalCase{"ScaleZero", {"--scale", "0", "x", "-o", "DIR/p.png"}, 2, "bad --scale \"0\""},
        RefusalCase{"ScaleNine", {"--scale", "9", "x", "-o", "DIR/p.png"}, 2, "bad --scale"},
        RefusalCase{"ScaleNotWhole", {"--scale", "2.5", "x", "-o", "DIR/p.png"}, 2, "bad --scale"},
        RefusalCase{"ScaleNegative", {"--scale", "-1", "x", "-o", "DIR/p.png"}, 2, "bad --scale"},
        RefusalCase{"ScaleEmpty", {"--scale", "", "x", "-o", "DIR/p.png"}, 2, "bad --scale"},
        RefusalCase{"NoOutput", {"x", "up"}, 2, "no output file"},
        RefusalCase{"OutputMissing", {"x", "-o"}, 2, "-o needs"},
        RefusalCase{"UnknownOption",
                    {"--colour", "x", "-o", "DIR/p.png"},
                    2,
                    "unknown option \"--colour\""},
        RefusalCase{"InfoWithStandardOutput", {"--info", "x", "-o", "-"}, 2, "--info and --time"},
        RefusalCase{"BadIconSize", {"--icon", "8", "x", "-o", "DIR/p.png"}, 2, "bad --icon"},
        RefusalCase{"IconLargerThanPicture",
                    {"--icon", "481", "x", "-o", "DIR/p.png"},
                    2,
                    "larger than the picture"},
        RefusalCase{
            "MissingDirectory", {"x", "-o", "DIR/sub/p.png"}, 1, "No such file or directory"},
        RefusalCase{"DirectoryAsFile", {"x", "-o", "DIR"}, 1, "cannot write"},
        RefusalCase{"FullDisk", {"x", "i", "-o", "DIR/p.png"}, 1, "File too large", 512},
        RefusalCase{"FullStandardOutput", {"x", "-o", "-"}, 1, "standard output", -1, "/dev/full"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(PictureTool, ReplacesAnExistingFileOnlyWhenTheNewOneIsWhole) {
  ScratchDirectory dir;
  const std::string file = dir.path() + "/p.png";
  ASSERT_EQ(runProgram(TOOL, {"x", "-o", file}).status, 0);
  DecodedPng before;
  std::string error;
  ASSERT_TRUE(readPng(file, before, error)) << error;
  RunSettings full;
  full.fileSizeLimit = 512;
  // The keys differ from those of the first run, so a replaced file would show other pixels; a
  // file cut off at 512 bytes would fail to decode.
  EXPECT_EQ(runProgram(TOOL, {"x", "i", "up*3", "-o", file}, full).status, 1);
  DecodedPng after;
  ASSERT_TRUE(readPng(file, after, error)) << error;
  EXPECT_TRUE(after.pixels == before.pixels);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.png"});
}

TEST(PictureTool, HelpAndVersionOnStandardOutput) {
  const ProgramRun help = runProgram(TOOL, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: fractals-picture", 0), 0u) << help.out;
  const ProgramRun version = runProgram(TOOL, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "fractals-picture " FRACTALS_VERSION "\n");
}

// Scaled pictures: text cells of K * 8 x K * 16 with each glyph pixel a K x K block.
class ScaledIntro : public testing::TestWithParam<int> {};

TEST_P(ScaledIntro, EveryPixelIsAKByKBlockOfTheFrame) {
  const int k = GetParam();
  ScratchDirectory dir;
  const std::string file = dir.path() + "/intro.png";
  const ProgramRun run = runProgram(TOOL, {"--scale", std::to_string(k), "-o", file});
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedPng png;
  std::string error;
  ASSERT_TRUE(readPng(file, png, error)) << error;
  ASSERT_EQ(png.width, SCREEN_WIDTH * k);
  ASSERT_EQ(png.height, SCREEN_HEIGHT * k);
  runHere({});
  long different = 0;
  for (int r = 0; r < png.height; ++r)
    for (int c = 0; c < png.width; ++c)
      different += png.pixels[static_cast<std::size_t>(r) * png.width + c] !=
                   screenState.pixel[r / k][c / k];
  EXPECT_EQ(different, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledIntro, testing::Values(2, 3, 8));

// Scaled trees: the plain reference drawn at K times the size, with the settings the keys reach.
struct ScaledTreeCase {
  const char* name;
  int scale;
  std::vector<std::string> words;
  std::vector<std::string> keys;
};

class ScaledTree : public testing::TestWithParam<ScaledTreeCase> {};

TEST_P(ScaledTree, IsThePlainPictureAtThatSize) {
  const ScaledTreeCase& c = GetParam();
  ScratchDirectory dir;
  const std::string file = dir.path() + "/tree.png";
  std::vector<std::string> arguments = {"--scale", std::to_string(c.scale)};
  arguments.insert(arguments.end(), c.words.begin(), c.words.end());
  arguments.insert(arguments.end(), {"-o", file});
  const ProgramRun run = runProgram(TOOL, arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedPng png;
  std::string error;
  ASSERT_TRUE(readPng(file, png, error)) << error;
  ASSERT_EQ(png.width, SCREEN_WIDTH * c.scale);
  ASSERT_EQ(png.height, SCREEN_HEIGHT * c.scale);
  runHere(c.keys);
  PlainSettings settings;
  settings.FIG = state.settings.FIG;
  settings.NIV = state.settings.NIV;
  settings.CONTR = state.settings.CONTR;
  settings.SCALE = state.settings.SCALE;
  settings.HOEK1 = state.branchTable.turn[1];
  settings.HOEK3 = state.branchTable.turn[3];
  settings.defaultAngles = false;
  std::vector<std::uint8_t> expected;
  plainPictureScaled(settings, c.scale, expected);
  long different = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) different += png.pixels[i] != expected[i];
  EXPECT_EQ(different, 0);
  EXPECT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledTree,
    testing::Values(
        ScaledTreeCase{"Points2", 2, {"x", "up*2"}, {"x", UP, UP}},
        ScaledTreeCase{"Circles2", 2, {"x", "enter*2"}, {"x", "\r", "\r"}},
        ScaledTreeCase{
            "TrianglesUp3", 3, {"x", "enter*3", "+*3"}, {"x", "\r", "\r", "\r", "+", "+", "+"}},
        ScaledTreeCase{"Squares4",
                       4,
                       {"x", "enter*4", "1*2", "right*3"},
                       {"x", "\r", "\r", "\r", "\r", "1", "1", RIGHT, RIGHT, RIGHT}},
        ScaledTreeCase{"Crosses5",
                       5,
                       {"x", "enter*6", "5*4"},
                       {"x", "\r", "\r", "\r", "\r", "\r", "\r", "5", "5", "5", "5"}},
        ScaledTreeCase{
            "Branches8",
            8,
            {"x", "enter*7", "3*3", "2*3"},
            {"x", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "3", "3", "3", "2", "2", "2"}},
        ScaledTreeCase{"RhombiContrMax6",
                       6,
                       {"x", "enter", "right*10", "down*2"},
                       {"x", "\r", RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT,
                        RIGHT, DOWN, DOWN}},
        ScaledTreeCase{"StopsAfterSpace3", 3, {"x", "up", "space", "enter"}, {"x", UP, " "}},
        ScaledTreeCase{"TrianglesDown7",
                       7,
                       {"x", "enter*5", "-*5", "left*2"},
                       {"x", "\r", "\r", "\r", "\r", "\r", "-", "-", "-", "-", "-", LEFT, LEFT}}),
    [](const testing::TestParamInfo<ScaledTreeCase>& info) { return info.param.name; });

// A picture of a few seconds (points at depth 14, eight times as large): its progress on a
// terminal, one line written over itself and cleared at the end.
TEST(PictureTool, ProgressOnATerminal) {
  const std::vector<std::string> arguments = {"--scale", "8",   "x",  "up*8",     "right",
                                              "3*2",     "2*2", "-o", "/dev/null"};
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(TOOL.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TOOL.c_str(), argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(shown.find("\rfractals-picture: drawing picture 14, 1."), std::string::npos) << shown;
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

}  // namespace
