// SPDX-License-Identifier: GPL-2.0-only
// program_arguments_test.cpp - fractals and fractals2 on the command line: --help and --version
// answer on standard output without opening a window (the tests run them with no display, where
// a window would end the program with status 1), anything else is one line on standard error
// and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* out;  // what standard output starts with
  const char* err;  // what standard error holds, PROGRAM standing for the program's name
};

std::string withProgram(std::string text, const std::string& program) {
  for (std::size_t at; (at = text.find("PROGRAM")) != std::string::npos;)
    text.replace(at, 7, program);
  return text;
}

class Arguments : public testing::TestWithParam<std::tuple<const char*, ArgumentCase>> {};

TEST_P(Arguments, AnswerWithoutAWindow) {
  const auto& [program, c] = GetParam();
  const std::string path = std::string(PROGRAMS_DIR) + "/" + program;
  const ProgramRun run = runProgram(path, c.arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::string out = withProgram(c.out, program);
  EXPECT_EQ(run.out.substr(0, out.size()), out) << run.out;
  if (c.out[0] == '\0') {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(run.err, withProgram(c.err, program));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Arguments,
    testing::Combine(
        testing::Values("fractals", "fractals2"),
        testing::Values(
            ArgumentCase{"Help", {"--help"}, 0, "Usage: PROGRAM\n", ""},
            ArgumentCase{"Version", {"--version"}, 0, "PROGRAM " FRACTALS_VERSION "\n", ""},
            ArgumentCase{"Unknown",
                         {"--fullscreen"},
                         2,
                         "",
                         "PROGRAM: unexpected argument \"--fullscreen\" (see PROGRAM --help)\n"},
            ArgumentCase{
                "Word", {"x"}, 2, "", "PROGRAM: unexpected argument \"x\" (see PROGRAM --help)\n"},
            ArgumentCase{
                "Empty", {""}, 2, "", "PROGRAM: unexpected argument \"\" (see PROGRAM --help)\n"},
            ArgumentCase{"HelpAndMore",
                         {"--help", "--version"},
                         2,
                         "",
                         "PROGRAM: unexpected argument \"--version\" (see PROGRAM --help)\n"},
            ArgumentCase{"MoreAfterWord",
                         {"-h", "--help"},
                         2,
                         "",
                         "PROGRAM: unexpected argument \"-h\" (see PROGRAM --help)\n"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param)) == "fractals"
                 ? std::string("fractals_") + std::get<1>(info.param).name
                 : std::string("fractals2_") + std::get<1>(info.param).name;
    });

TEST(Arguments, HelpSaysHowToLeave) {
  const ProgramRun run = runProgram(std::string(PROGRAMS_DIR) + "/fractals", {"--help"});
  EXPECT_NE(run.out.find("Any key closes the intro screen. The space bar ends the program."),
            std::string::npos)
      << run.out;
}

TEST(Arguments, FullStandardOutputIsAnError) {
  RunSettings settings;
  settings.stdoutPath = "/dev/full";
  EXPECT_EQ(runProgram(std::string(PROGRAMS_DIR) + "/fractals", {"--help"}, settings).status, 1);
}

}  // namespace
