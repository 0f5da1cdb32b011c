// The faults that the output unit's test asks for: the answers to interposed_calls.h's
// questions, and writes and renames of its own.
#include "check/system_faults.h"

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>
#include <unistd.h>

#include "check/interposed_calls.h"

namespace pathplot::testing {

TSystemFaults& Faults() {
  static TSystemFaults faults;
  return faults;
}

bool NoTmpfile() {
  return Faults().noTmpfile;
}

int FallocateError() {
  return Faults().fallocateError;
}

bool NoMetadata() {
  return Faults().noMetadata;
}

bool NamesTaken() {
  return Faults().namesTaken;
}

} // namespace pathplot::testing

namespace {

using pathplot::testing::Faults;
using pathplot::testing::Next;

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

} // namespace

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
