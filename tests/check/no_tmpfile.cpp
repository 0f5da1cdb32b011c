// Loaded into pathplot-check by LD_PRELOAD: makes every file system behave as one without
// O_TMPFILE, so that the named temporaries are what the tests see.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

int Open(const char* symbol, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using TOpen = int (*)(const char*, int, ...);
  return reinterpret_cast<TOpen>(::dlsym(RTLD_NEXT, symbol))(path, flags, mode);
}

mode_t Mode(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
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
