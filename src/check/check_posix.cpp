// pathplot-check's system calls on POSIX systems (Linux).
#include "check/check_system.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

void PutSystemErrorText(std::ostream& err, int error) {
  err << std::strerror(error);
}

bool HeldByAnotherProgram(int error) {
  // The one error number that the lock gives.
  return error == EWOULDBLOCK;
}

int OpenRereadFile(const std::string& file) {
  // Non-blocking: a FIFO put in the file's place meanwhile must not hold the report up.
  return file == "-" ? STDIN_FILENO
                     : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

bool RegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void CloseRereadFile(int fd) {
  if (fd != STDIN_FILENO && fd >= 0)
    ::close(fd);
}

} // namespace pathplot
