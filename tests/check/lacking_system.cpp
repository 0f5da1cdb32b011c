// Loaded into pathplot-check by LD_PRELOAD: makes the system lack what PATHPLOT_LACKS names, a list
// of words separated by commas:
//   tmpfile    no file system offers O_TMPFILE, as on FUSE: the named temporaries are what runs;
//   fallocate  no file system reserves space, as on ext2;
//   metadata   fchmod, fchown and the extended attributes fail with ENOSYS, as on FUSE FAT;
//   zero-write a write to standard output takes nothing, and says so with 0;
//   slow-fsync every fsync takes three seconds, as on a slow disk.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool Lacks(const char* what) {
  const char* list = std::getenv("PATHPLOT_LACKS");
  if (list == nullptr)
    return false;
  const std::size_t n = std::strlen(what);
  for (const char* at = list; (at = std::strstr(at, what)) != nullptr; at += n)
    if ((at == list || at[-1] == ',') && (at[n] == '\0' || at[n] == ','))
      return true;
  return false;
}

template <typename T> T Next(const char* symbol) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, symbol));
}

int Open(const char* symbol, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && Lacks("tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using TOpen = int (*)(const char*, int, ...);
  return Next<TOpen>(symbol)(path, flags, mode);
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
  if (Lacks("fallocate")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

extern "C" int fchmod(int fd, mode_t mode) {
  return Lacks("metadata") ? Unsupported() : Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

extern "C" int fchown(int fd, uid_t user, gid_t group) {
  return Lacks("metadata") ? Unsupported()
                           : Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, user, group);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return Lacks("metadata") ? Unsupported()
                           : Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(
                                 fd, name, value, size, flags);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (fd == STDOUT_FILENO && Lacks("zero-write"))
    return 0;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size);
}

extern "C" int fsync(int fd) {
  if (Lacks("slow-fsync")) {
    timespec rest{3, 0};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  return Next<int (*)(int)>("fsync")(fd);
}
