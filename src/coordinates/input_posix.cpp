// The reader's system calls on POSIX systems (Linux).
#include "coordinates/input_system.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

// The Windows build takes the system's numbers as they are: they are the codes' own
// (input_windows.cpp). Where the two builds differ: a missing folder on the way is 2 here (ENOENT
// does not tell it from a missing file) and 3 there; a name too long is 3 here and opens there; a
// device that fails is 152 or 161 here and 150 to 162 by its number there; an error without a
// condition of its own is 162 here and its own number there.
std::uint16_t IoCodeFromErrno(int error) {
  // Each system error takes the code of the condition it stands for.
  switch (error) {
  case ENOENT:
    return ioFileNotFound;
  case ENOTDIR: // a directory part of the path is missing or not a directory
  case ENAMETOOLONG:
  case ELOOP:
    return ioPathNotFound;
  case EMFILE:
  case ENFILE:
    return ioTooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EBUSY:
  case ETXTBSY:
  case EWOULDBLOCK: // held by another opener: a sharing violation
    return ioAccessDenied;
  case EBADF:
    return ioInvalidHandle;
  case ENOMEM:
    return ioNotEnoughMemory;
  case ENOSPC:
  case EDQUOT:
    return ioDiskFull;
  case ENXIO:
  case ENODEV:
  case ENOMEDIUM:
    return ioDeviceNotReady;
  case EIO:
    return ioReadFault;
  default:
    return ioGeneralFailure;
  }
}

int OpenForReading(const char* path, TInputLock lock, int& error) {
  // Without O_NONBLOCK an open of a FIFO waits for a writer, and the window with it; opened this
  // way, a FIFO that nobody writes reads at once as empty.
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // open() takes a directory for reading, and sharing is approached by a lock that every other
  // opener using locks respects.
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!known ||
           (::flock(fd, (lock == TInputLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
            errno != EBADF && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL))
    // Those four are file systems that refuse the lock itself (NFS on a read-only descriptor
    // among them): the file is read unshared there.
    error = errno;
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  // Reads wait for data again: a writer that is there is waited for, as from any pipe.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(st.st_mode))
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint: larger readahead
  return fd;
}

std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        int& error) {
  for (;;) {
    const ssize_t n = offset >= 0 ? ::pread(fd, buffer, size, offset) : ::read(fd, buffer, size);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking standard input: wait for it rather than take "no data yet" as an end.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    error = errno;
    return -1;
  }
}

std::int64_t RegularFileSize(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

std::int64_t DescriptorOffset(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

void MoveDescriptorOffset(int fd, std::int64_t offset) {
  ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}

void CloseDescriptor(int fd) {
  ::close(fd);
}

} // namespace pathplot
