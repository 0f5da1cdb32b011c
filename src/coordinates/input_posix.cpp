// The reader's I/O codes for the system's errors on POSIX systems (Linux).
#include "coordinates/input.h"

#include <cerrno>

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

} // namespace pathplot
