#include "check/check.h"
#include "check/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <ostream>
#include <typeinfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Memory that runs out where no failure can be raised any more (before main, or with the
// run-time's emergency pool gone too) ends the program as any other lack of memory does: one line
// and status 1, composed without memory. Any other end by std::terminate stays an abort.
[[noreturn]] void EndWithoutMemory() {
  const std::type_info* active = abi::__cxa_current_exception_type();
  if (active == nullptr || *active == typeid(std::bad_alloc)) {
    constexpr char kPrefix[] = "pathplot-check: ";
    const char* reason = std::strerror(ENOMEM);
    (void)!::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
  }
  std::abort();
}

// Before every other static object of the program, the libraries' included.
[[gnu::constructor(101)]] void EndWithoutMemoryFromTheStart() {
  std::set_terminate(EndWithoutMemory);
}

} // namespace

int main(int argc, char** argv) {
  // A standard stream that the caller closed stays taken, by a descriptor that can be neither read
  // nor written: a file opened later must not become standard output, and writing to it fails.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0)
      ::open("/dev/null", O_PATH | O_CLOEXEC);
  pathplot::EndOnInterruption();
  // The standard streams write through buffers of their own, made here without new memory: a
  // write that takes nothing fails instead of being tried forever.
  pathplot::TDescriptorBuffer outBuffer(1), errBuffer(2);
  std::ostream out(&outBuffer), err(&errBuffer);
  err.setf(std::ios::unitbuf);
  return pathplot::RunCheck(argc, argv, out, err);
}
