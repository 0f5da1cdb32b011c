#include "failures/failures.h"

#include <cstdio>
#include <new>

namespace pathplot {

std::uint16_t InOutRes = 0;

namespace {

const char* InOutMessage(std::int32_t code) {
  switch (code) {
  case 2:
    return "File not found";
  case 3:
    return "Invalid filename";
  case 4:
    return "Too many open files";
  case 5:
    return "Access denied";
  case 6:
    return "Invalid file handle";
  case 15:
    return "Invalid drive specified";
  case 100:
    return "Read past end of file";
  case 101:
    return "Disk Full";
  case 102:
    return "File not assigned";
  case 103:
    return "File not open";
  case 104:
    return "File not open for input";
  case 105:
    return "File not open for output";
  case 106:
    return "Invalid input";
  default:
    return nullptr;
  }
}

// Held for the whole run and never released: the failure must outlive every report of it.
const std::exception_ptr& OutOfMemoryFailure() {
  static const auto* failure =
      new std::exception_ptr(std::make_exception_ptr(EOutOfMemory("Out of memory")));
  return *failure;
}

// Made before main, while memory is surely there.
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
