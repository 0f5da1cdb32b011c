#include "failures/failures.h"

#include <cstdio>
#include <new>

namespace pathplot {

thread_local std::uint16_t InOutRes = 0;

namespace {

const char* InOutMessage(std::int32_t code) {
  switch (code) {
  case ioFileNotFound:
    return "File not found";
  case ioPathNotFound:
    return "Invalid filename";
  case ioTooManyOpenFiles:
    return "Too many open files";
  case ioAccessDenied:
    return "Access denied";
  case ioInvalidHandle:
    return "Invalid file handle";
  case ioInvalidDrive:
    return "Invalid drive specified";
  case ioReadPastEnd:
    return "Read past end of file";
  case ioDiskFull:
    return "Disk Full";
  case ioFileNotAssigned:
    return "File not assigned";
  case ioFileNotOpen:
    return "File not open";
  case ioNotOpenForInput:
    return "File not open for input";
  case ioNotOpenForOutput:
    return "File not open for output";
  case ioInvalidInput:
    return "Invalid input";
  default:
    return nullptr;
  }
}

// Held for the whole run and never released: the failure must outlive every report of it. It
// takes no memory from the heap: its holder sits in static storage, its message fits in the
// string itself, and the exception object comes from the run-time's emergency pool when the heap
// has none, so that it is made even when memory runs out before main.
const std::exception_ptr& OutOfMemoryFailure() {
  alignas(std::exception_ptr) static unsigned char storage[sizeof(std::exception_ptr)];
  static const auto* failure =
      new (storage) std::exception_ptr(std::make_exception_ptr(EOutOfMemory("Out of memory")));
  return *failure;
}

// Made before main, while memory is most likely there.
[[maybe_unused]] const bool outOfMemoryMade = (OutOfMemoryFailure(), true);

} // namespace

void CheckIoResult() {
  if (InOutRes == 0)
    return;
  const std::int32_t code = InOutRes;
  InOutRes = 0;
  RunErrorToExcept(code);
}

void RaiseOutOfMemory() {
  std::rethrow_exception(OutOfMemoryFailure());
}

void RaiseMathError(std::int32_t code) {
  RunErrorToExcept(code);
}

void RunErrorToExcept(std::int32_t code) {
  if (const char* message = InOutMessage(code)) {
    InOutRes = 0;
    throw EInOutError(message, code);
  }
  switch (code) {
  case 1:
  case reOutOfMemory:
    RaiseOutOfMemory();
  case reDivByZero:
    throw EDivByZero("Division by zero");
  case reOverflow:
    throw EOverflow("Floating point overflow");
  case reInvalidOp:
    throw EInvalidOp("Invalid floating point operation");
  default: {
    char text[48];
    std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", code);
    throw Exception(text);
  }
  }
}

} // namespace pathplot
