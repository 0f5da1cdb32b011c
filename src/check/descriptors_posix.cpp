// Descriptors on POSIX systems (Linux): which are the caller's, which file a name leads to, and
// writing to one.
//
// The life of the caller's descriptors: taken once, when the command starts and has opened none
// of its own (TCallerDescriptors::Taken). From then on a name that the kernel resolves to a file
// one of them writes (/dev/stdout, /dev/fd/N, a link to one) is written through that descriptor,
// at its offset; a name that leads to a file that only the program's own descriptors hold is
// refused, as if that descriptor were not open. A file is the same as another when its device and
// inode are; a device other than a terminal opens anew, as any would.
#include "check/output.h"
#include "check/writer_posix.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pathplot {

int SpelledDescriptor(std::string_view path) {
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last == "stdin")
    return 0;
  if (last == "stdout")
    return 1;
  if (last == "stderr")
    return 2;
  int fd = 0;
  for (const char c : last) {
    if (c < '0' || c > '9' || fd > (INT_MAX - 9) / 10)
      return -1;
    fd = fd * 10 + (c - '0');
  }
  return last.empty() ? -1 : fd;
}

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The highest descriptor worth a look.
int DescriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 1 << 16;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
}

} // namespace

TCallerDescriptors TCallerDescriptors::Taken() {
  TCallerDescriptors taken;
  for (int fd = 0, limit = DescriptorLimit(); fd < limit; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0)
      taken.fds_.push_back(fd);
  return taken;
}

int Writer(const TCallerDescriptors& caller, const struct stat& st, int preferred) {
  int found = -1;
  for (const int fd : caller.Descriptors()) {
    struct stat held;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0 ||
        ::fstat(fd, &held) != 0 || !SameObject(held, st) ||
        (S_ISCHR(st.st_mode) && ::isatty(fd) == 0))
      continue;
    if (found < 0 || fd == preferred)
      found = fd;
  }
  return found;
}

bool HeldByProgram(const TCallerDescriptors& caller, const struct stat& st) {
  for (int fd = 0, limit = DescriptorLimit(); fd < limit; ++fd) {
    struct stat held;
    if (!caller.Contains(fd) && ::fstat(fd, &held) == 0 && SameObject(held, st))
      return true;
  }
  return false;
}

int CallerDescriptor(const char* path, const TCallerDescriptors& caller) {
  const int probe = ::open(path, O_PATH | O_CLOEXEC);
  if (probe < 0)
    return -1;
  struct stat st;
  const bool known = ::fstat(probe, &st) == 0;
  ::close(probe);
  return known ? Writer(caller, st, SpelledDescriptor(path)) : -1;
}

bool SameFileAsInput(const char* out, const std::string& file) {
  struct stat in, to;
  const int read = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
  return read == 0 && S_ISREG(in.st_mode) && ::stat(out, &to) == 0 && SameObject(in, to);
}

bool TakesCharacters(int) {
  // A terminal takes the bytes as they are, in the encoding of the user's locale.
  return false;
}

TSystemError WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR)
      return LastSystemError();
    if (n == 0)
      return {ENOSPC}; // a write that takes nothing would take nothing again
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

} // namespace pathplot
