// SPDX-License-Identifier: GPL-2.0-only
// run_program.h - runs a built program as a user's shell would, for the command-line tests.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

struct RunSettings {
  std::string stdoutPath;      // where standard output goes; empty: captured in ProgramRun::out
  long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes (with SIGXFSZ ignored); -1: none
  bool withoutDisplay = true;  // DISPLAY and WAYLAND_DISPLAY unset
};

// Runs program with the arguments and waits for it; its standard input is /dev/null.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSettings& settings = {});

// A fresh, empty directory under the temporary directory, removed with what it holds when the
// object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  // The names of the entries in it.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};
