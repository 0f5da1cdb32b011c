// The reader's I/O codes for the system's errors on Windows.
#include "coordinates/input.h"

#include <windows.h>

namespace pathplot {

// The system's error numbers are the I/O codes' own: only the device errors and the few that
// stand for a refusal or a full disk are moved.
std::uint16_t IoCodeFromErrno(int error) {
  switch (error) {
  case ERROR_SHARING_VIOLATION: // held by another opener
  case ERROR_DIR_NOT_EMPTY:
  case ERROR_ALREADY_EXISTS:
    return ioAccessDenied;
  case ERROR_DISK_FULL:
    return ioDiskFull;
  default:
    break;
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) // 19 to 31, device errors
    return static_cast<std::uint16_t>(error + 131);
  if (error <= 0 || error > 0xFFFF) // no number, or one beyond the 16 bits of an I/O code
    return ioGeneralFailure;
  return static_cast<std::uint16_t>(error);
}

} // namespace pathplot
