// Built without _FORTIFY_SOURCE: its inline open() would clash with the definitions here.
#include "check/interposed_calls.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>

using pathplot::testing::Next;

namespace {

// Asks the test's questions before anything is opened, so a refused call leaves no file behind.
// `symbol` decides whether open or open64 is looked up for a call that passes.
int Open(const char* symbol, const char* path, int flags, mode_t mode) {
  // O_TMPFILE includes the bit of O_DIRECTORY, so all its bits are compared: a plain nonzero test
  // would also refuse the opening of a directory.
  if ((flags & O_TMPFILE) == O_TMPFILE && pathplot::testing::NoTmpfile()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const char* slash = std::strrchr(path, '/');
  // Both flags must be set, so a plain O_CREAT goes through. The last path component decides:
  // "/tmp/.a" is tested at slash[1], ".a" without a slash at path[0].
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) &&
      (slash != nullptr ? slash[1] : path[0]) == '.' && pathplot::testing::NamesTaken()) {
    errno = EEXIST;
    return -1;
  }
  // The lookup goes past this definition; calling open by name here would come back to it and
  // recurse.
  return Next<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
}

// The mode argument, which is there only when the flags create a file.
mode_t Mode(int flags, va_list args) {
  // O_TMPFILE does not contain O_CREAT, so it needs its own test. Reading an argument that the
  // caller did not pass would be undefined, hence the 0.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
}

int Unsupported() {
  errno = ENOSYS;
  return -1;
}

} // namespace

// open and open64 alike, each passed on to the C library's own of its name.
#define PATHPLOT_INTERPOSE_OPEN(name)                                                              \
  extern "C" int name(const char* path, int flags, ...) {                                          \
    va_list args;                                                                                  \
    va_start(args, flags);                                                                         \
    const mode_t mode = Mode(flags, args);                                                         \
    va_end(args);                                                                                  \
    return Open(#name, path, flags, mode);                                                         \
  }

PATHPLOT_INTERPOSE_OPEN(open)
PATHPLOT_INTERPOSE_OPEN(open64)

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  // The answer is itself the errno value; 0 lets the call through.
  if (const int error = pathplot::testing::FallocateError(); error != 0) {
    errno = error;
    return -1;
  }
  return Next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

extern "C" int fchmod(int fd, mode_t mode) {
  return pathplot::testing::NoMetadata() ? Unsupported()
                                         : Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

extern "C" int fchown(int fd, uid_t user, gid_t group) {
  return pathplot::testing::NoMetadata()
             ? Unsupported()
             : Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, user, group);
}

// Only the descriptor form is taken over: setxattr, which takes a path, is not defined here.
extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return pathplot::testing::NoMetadata()
             ? Unsupported()
             : Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(
                   fd, name, value, size, flags);
}
