// Loaded into pathplot-check by LD_PRELOAD with interposed_calls.cpp: makes the system lack what
// PATHPLOT_LACKS names, a list of words separated by commas:
//   tmpfile    no file system offers O_TMPFILE, as on FUSE: the named temporaries are what runs;
//   fallocate  no file system reserves space, as on ext2;
//   metadata   fchmod, fchown and the extended attributes fail with ENOSYS, as on FUSE FAT;
//   zero-write a write to standard output takes nothing, and says so with 0;
//   slow-fsync every fsync takes three seconds, as on a slow disk.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/types.h>
#include <unistd.h>

#include "check/interposed_calls.h"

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

} // namespace

namespace pathplot::testing {

bool NoTmpfile() {
  return Lacks("tmpfile");
}

int FallocateError() {
  return Lacks("fallocate") ? EOPNOTSUPP : 0;
}

bool NoMetadata() {
  return Lacks("metadata");
}

bool NamesTaken() {
  return false;
}

} // namespace pathplot::testing

using pathplot::testing::Next;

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
