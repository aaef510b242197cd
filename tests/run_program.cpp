// SPDX-License-Identifier: GPL-2.0-only
// run_program.cpp - fork, exec, wait, with the output in files.
#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fractals-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, so pattern must be writable and
  // afterwards holds the real path.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  return names;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSettings& settings) {
  // Lives until the return, so both files are read into run before the directory is removed.
  ScratchDirectory capture;
  const std::string outPath =
      settings.stdoutPath.empty() ? capture.path() + "/out" : settings.stdoutPath;
  const std::string errPath = capture.path() + "/err";
  // Filled before the fork; the pointers borrow from program and arguments, and execv needs the
  // closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (settings.withoutDisplay) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    if (settings.fileSizeLimit >= 0) {
      // A write past the limit fails with EFBIG, as on a full disk, instead of a signal.
      signal(SIGXFSZ, SIG_IGN);
      // The limit and the ignored signal both survive execv; the limit holds for the captured
      // standard error too.
      const rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit),
                         static_cast<rlim_t>(settings.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails, as it does not return on success.
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  // Death by signal 9 gives 137; if fork or waitpid fails, status stays -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (settings.stdoutPath.empty()) run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}
