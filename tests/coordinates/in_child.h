// A test body run in a child process of its own, for what would change the test process for good
// (a seccomp filter, limits). POSIX only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace pathplot::test {

// Runs `body` in a child process and gives its exit status.
template <class F> int InChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 100;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pathplot::test
