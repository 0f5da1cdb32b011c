// Built without _FORTIFY_SOURCE: its inline open() would clash with the definition here.
#include "check/system_faults.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot::testing {

TSystemFaults& Faults() {
  static TSystemFaults faults;
  return faults;
}

} // namespace pathplot::testing

namespace {

using pathplot::testing::Faults;

template <typename T> T Next(const char* symbol) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, symbol));
}

// How much of `size` bytes written at `at` to `fd` may be taken: -1 with errno when none. Bytes
// within the file's size take no new room.
ssize_t Room(int fd, off_t at, std::size_t size) {
  struct stat st;
  if (fd <= 2 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return static_cast<ssize_t>(size);
  if (Faults().zeroWrites)
    return 0;
  long long& room = Faults().writeRoom;
  const long long end = static_cast<long long>(at) + static_cast<long long>(size);
  if (room < 0 || end <= st.st_size)
    return static_cast<ssize_t>(size);
  const long long inside = at < st.st_size ? st.st_size - at : 0;
  if (room == 0 && inside == 0) {
    errno = ENOSPC;
    return -1;
  }
  const long long beyond = end - (at < st.st_size ? st.st_size : at);
  const long long taken = beyond < room ? beyond : room;
  room -= taken;
  return static_cast<ssize_t>(inside + taken);
}

int Open(const char* symbol, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && Faults().noTmpfile) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const char* slash = std::strrchr(path, '/');
  if (Faults().namesTaken && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) &&
      (slash != nullptr ? slash[1] : path[0]) == '.') {
    errno = EEXIST;
    return -1;
  }
  return Next<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
}

mode_t Mode(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
}

int Unsupported() {
  errno = ENOSYS;
  return -1;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = Mode(flags, args);
  va_end(args);
  return Open("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = Mode(flags, args);
  va_end(args);
  return Open("open64", path, flags, mode);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (Faults().fallocateError != 0) {
    errno = Faults().fallocateError;
    return -1;
  }
  return Next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

extern "C" int fchmod(int fd, mode_t mode) {
  return Faults().noMetadata ? Unsupported() : Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

extern "C" int fchown(int fd, uid_t user, gid_t group) {
  return Faults().noMetadata ? Unsupported()
                             : Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, user, group);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return Faults().noMetadata ? Unsupported()
                             : Next<int (*)(int, const char*, const void*, size_t, int)>(
                                   "fsetxattr")(fd, name, value, size, flags);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  const ssize_t room = Room(fd, ::lseek(fd, 0, SEEK_CUR), size);
  if (room <= 0)
    return room;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, static_cast<size_t>(room));
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  const ssize_t room = Room(fd, at, size);
  if (room <= 0)
    return room;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(
      fd, bytes, static_cast<size_t>(room), at);
}

extern "C" int rename(const char* from, const char* to) {
  if (Faults().renameError != 0) {
    errno = Faults().renameError;
    return -1;
  }
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}
