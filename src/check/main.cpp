#include "check/check.h"
#include "check/output.h"

#include <ostream>

#include <fcntl.h>

int main(int argc, char** argv) {
  // A standard stream that the caller closed stays taken, by a descriptor that can be neither read
  // nor written: a file opened later must not become standard output, and writing to it fails.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0)
      ::open("/dev/null", O_PATH | O_CLOEXEC);
  // The standard streams write through buffers of their own, made here without new memory: a
  // write that takes nothing fails instead of being tried forever.
  pathplot::TDescriptorBuffer outBuffer(1), errBuffer(2);
  std::ostream out(&outBuffer), err(&errBuffer);
  err.setf(std::ios::unitbuf);
  return pathplot::RunCheck(argc, argv, out, err);
}
