#include "test_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pathplot::test {

bool MakePipe(int ends[2]) {
  return ::pipe2(ends, O_CLOEXEC) == 0;
}

int ScratchFile() {
  return ::memfd_create("vstup", 0);
}

} // namespace pathplot::test
