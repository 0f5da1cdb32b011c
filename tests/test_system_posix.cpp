/*
 * Pipes, unnamed files and offsets for the tests, each by one Linux call.
 */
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

int OpenForReading(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

std::int64_t SeekDescriptor(int fd, std::int64_t offset) {
  // A negative offset moves by 0 from where the descriptor stands: it only asks.
  return ::lseek(fd, offset < 0 ? 0 : offset, offset < 0 ? SEEK_CUR : SEEK_SET);
}

} // namespace pathplot::test
