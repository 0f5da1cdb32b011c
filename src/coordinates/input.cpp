#include "coordinates/input.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

namespace {

void Attach(TInputFile& sub, int fd, bool owned, std::int64_t offset = -1) {
  if (!sub.buffer) {
    try {
      sub.buffer = std::make_unique_for_overwrite<unsigned char[]>(sub.blockSize + 1);
    } catch (const std::bad_alloc&) {
      if (owned)
        ::close(fd);
      RaiseOutOfMemory();
    }
  }
  sub.fd = fd;
  sub.owned = owned;
  sub.positioned = offset >= 0;
  sub.pos = 0;
  sub.count = 0;
  sub.base = std::max<std::int64_t>(offset, 0);
  sub.ended = false;
  sub.line = 1;
  sub.lineStart = sub.base;
}

} // namespace

TInputFile::TInputFile(std::size_t size) : blockSize(std::max<std::size_t>(size, 1)) {}

TInputFile::~TInputFile() {
  CloseInput(*this);
}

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

void OpenInput(TInputFile& sub) {
  OpenInputPath(sub, "vstup.txt");
}

void OpenInputPath(TInputFile& sub, const char* path, TInputLock lock) {
  CloseInput(sub);
  sub.failure = {};
  sub.error = 0;
  // Without O_NONBLOCK an open of a FIFO waits for a writer, and the window with it; opened this
  // way, a FIFO that nobody writes reads at once as empty.
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    // open() takes a directory for reading, and sharing is approached by a lock that every other
    // opener using locks respects.
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode))
      sub.error = EISDIR;
    else if (!known ||
             (::flock(fd, (lock == TInputLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
              errno != EBADF && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL))
      // Those four are file systems that refuse the lock itself (NFS on a read-only descriptor
      // among them): the file is read unshared there.
      sub.error = errno;
    if (sub.error != 0) {
      ::close(fd);
    } else {
      // Reads wait for data again: a writer that is there is waited for, as from any pipe.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      if (S_ISREG(st.st_mode))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint: larger readahead

      Attach(sub, fd, true);
    }
  } else {
    sub.error = errno;
  }
  if (sub.error != 0)
    InOutRes = IoCodeFromErrno(sub.error);
  CheckIoResult();
}

void OpenInputDescriptor(TInputFile& sub, int fd) {
  CloseInput(sub);
  sub.failure = {};
  sub.error = 0;
  // A regular file is read from where its offset stands, as any reader of standard input reads
  // it; a stream has no offset (-1), and counts from 0.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  Attach(sub, fd, false);
  sub.base = sub.lineStart = std::max<std::int64_t>(at, 0);
}

void OpenInputAt(TInputFile& sub, int fd, std::int64_t offset) {
  CloseInput(sub);
  sub.failure = {};
  sub.error = 0;
  Attach(sub, fd, false, offset);
}

void CloseInput(TInputFile& sub) {
  if (sub.fd >= 0 && sub.owned)
    ::close(sub.fd); // closing drops the lock with the descriptor
  sub.fd = -1;
  sub.owned = false;
  sub.pos = 0;
  sub.count = 0;
}

void PassInputTo(TInputFile& sub, std::int64_t offset) {
  if (sub.fd >= 0 && !sub.positioned)
    ::lseek(sub.fd, offset, SEEK_SET); // fails, harmlessly, on a stream
}

int RefillInput(TInputFile& sub) {
  sub.base += static_cast<std::int64_t>(sub.count);
  sub.pos = 0;
  sub.count = 0;
  if (sub.ended || sub.Abandoned())
    return -1;
  if (sub.fd < 0) {
    sub.Fail(ioFileNotOpen);
    return -1;
  }
  for (;;) {
    const ssize_t n = sub.positioned ? ::pread(sub.fd, sub.buffer.get(), sub.blockSize, sub.base)
                                     : ::read(sub.fd, sub.buffer.get(), sub.blockSize);
    if (n > 0) {
      sub.count = static_cast<std::size_t>(n);
      sub.buffer[sub.count] = 0; // the sentinel
      return sub.buffer[0];
    }
    if (n == 0) {
      sub.ended = true;
      return -1;
    }
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking standard input: wait for it rather than take "no data yet" as an end.
      pollfd p{sub.fd, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    sub.error = errno;
    sub.Fail(IoCodeFromErrno(sub.error));
    return -1;
  }
}

} // namespace pathplot
