#include "check/check.h"

#include <iostream>

#include <fcntl.h>

// The standard streams stay synchronised with C's: unsynchronising them allocates new buffers
// outside any handler, and the listing is written in large chunks anyway.
int main(int argc, char** argv) {
  // A standard stream that the caller closed stays taken, by a descriptor that can be neither read
  // nor written: a file opened later must not become standard output, and writing to it fails.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0)
      ::open("/dev/null", O_PATH | O_CLOEXEC);
  return pathplot::RunCheck(argc, argv, std::cout, std::cerr);
}
