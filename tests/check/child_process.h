// pathplot-check as a real process, for the tests that run it: its start in a folder of its own,
// with its streams on files there, and what came of it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check/outcome.h"

namespace pathplot::test {

// A wait status as the shell shows it: the exit status, or 128 + N for an end by signal N.
inline int ShellStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts `args` (the program first) in `dir`, standard input from the file `input` there,
// standard output on `out`, standard error into the file .stderr there; `prepare` runs in the
// child just before the program starts (limits, signals, environment, privileges).
inline pid_t StartChild(const std::filesystem::path& dir, std::vector<std::string> args,
                        const char* input, int out, const std::function<void()>& prepare) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto to = [](const char* name, int fd, int flags) {
      const int opened = ::open(name, flags, 0600);
      if (opened < 0 || ::dup2(opened, fd) < 0)
        ::_exit(120);
      ::close(opened);
    };
    if (::chdir(dir.c_str()) != 0 || ::dup2(out, 1) < 0)
      ::_exit(120);
    to(input, 0, O_RDONLY);
    to(".stderr", 2, O_WRONLY | O_CREAT | O_TRUNC);
    if (prepare)
      prepare();
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  return pid;
}

// Runs `args` as StartChild does, standard output into the file .stdout in `dir`, and waits.
inline Outcome RunChild(const std::filesystem::path& dir, std::vector<std::string> args,
                        const char* input, const std::function<void()>& prepare) {
  const int out = ::open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = StartChild(dir, std::move(args), input, out, prepare);
  ::close(out);
  Outcome run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
    run.status = ShellStatus(status);
  run.out = Slurp(dir / ".stdout");
  run.err = Slurp(dir / ".stderr");
  return run;
}

} // namespace pathplot::test
