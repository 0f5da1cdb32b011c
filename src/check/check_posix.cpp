// pathplot-check's system calls on POSIX systems (Linux).
#include "check/check_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

bool SameFile(const std::string& file, const std::string& png) {
  struct stat in, out;
  const int read = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
  return read == 0 && S_ISREG(in.st_mode) && ::stat(png.c_str(), &out) == 0 &&
         in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

bool HeldByAnotherProgram(int error) {
  // The one error number that the lock gives.
  return error == EWOULDBLOCK;
}

std::string SpoolFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int OpenSpool(const std::string& folder, int& error) {
  // Unnamed, or named only for as long as it takes to unlink it: nothing outlives the process.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/pathplot-check.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
      ::unlink(name.c_str());
  }
  if (fd < 0)
    error = errno;
  return fd;
}

std::ptrdiff_t ReadSpool(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

void CloseSpool(int fd) {
  ::close(fd);
}

} // namespace pathplot
