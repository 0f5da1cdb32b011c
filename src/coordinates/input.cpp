#include "coordinates/input.h"

#include "system/system.h"

#include <algorithm>
#include <new>

namespace pathplot {

namespace {

void Attach(TInputFile& sub, int fd, bool owned, std::int64_t offset = -1) {
  if (!sub.buffer) {
    try {
      // Zeroed once: no byte that is loaded is ever undefined, though none behind the sentinel
      // counts.
      sub.buffer = std::make_unique<unsigned char[]>(sub.blockSize + 1 + kLookAhead);
    } catch (const std::bad_alloc&) {
      if (owned)
        CloseDescriptor(fd);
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

void OpenInput(TInputFile& sub) {
  OpenInputPath(sub, "vstup.txt");
}

void OpenInputPath(TInputFile& sub, const char* path, TInputLock lock) {
  CloseInput(sub);
  sub.failure = {};
  sub.wrap = {};
  TSystemError failed;
  const int fd = OpenForReading(
      path, lock == TInputLock::Shared ? TFileLock::Shared : TFileLock::Exclusive, failed);
  sub.error = failed.code;
  if (fd >= 0)
    Attach(sub, fd, true);
  if (sub.error != 0)
    InOutRes = IoCodeFromErrno(sub.error);
  CheckIoResult();
}

void OpenInputDescriptor(TInputFile& sub, int fd) {
  CloseInput(sub);
  sub.failure = {};
  sub.wrap = {};
  sub.error = 0;
  // A regular file is read from where its offset stands, as any reader of standard input reads
  // it; a stream has no offset (-1), and counts from 0.
  const std::int64_t at = DescriptorOffset(fd);
  Attach(sub, fd, false);
  sub.base = sub.lineStart = std::max<std::int64_t>(at, 0);
}

void OpenInputAt(TInputFile& sub, int fd, std::int64_t offset) {
  CloseInput(sub);
  sub.failure = {};
  sub.wrap = {};
  sub.error = 0;
  Attach(sub, fd, false, offset);
}

void CloseInput(TInputFile& sub) {
  if (sub.fd >= 0 && sub.owned)
    CloseDescriptor(sub.fd); // closing drops the lock with the descriptor
  sub.fd = -1;
  sub.owned = false;
  sub.pos = 0;
  sub.count = 0;
}

void PassInputTo(TInputFile& sub, std::int64_t offset) {
  if (sub.fd >= 0 && !sub.positioned)
    MoveDescriptorOffset(sub.fd, offset); // fails, harmlessly, on a stream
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
  TSystemError failed;
  const std::ptrdiff_t n =
      ReadSome(sub.fd, sub.buffer.get(), sub.blockSize, sub.positioned ? sub.base : -1, failed);
  if (n > 0) {
    sub.count = static_cast<std::size_t>(n);
    sub.buffer[sub.count] = 0; // the sentinel
    return sub.buffer[0];
  }
  if (n == 0) {
    sub.ended = true;
    return -1;
  }
  sub.error = failed.code;
  sub.Fail(IoCodeFromErrno(sub.error));
  return -1;
}

} // namespace pathplot
