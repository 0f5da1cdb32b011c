// The failure kinds of the program, the pending I/O result and the run-time error table.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace pathplot {

// Root of every failure: a message for the user and a help context, which is always 0 here.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  std::int32_t HelpContext = 0;
};

class EInOutError : public Exception {
public:
  EInOutError(std::string message, std::int32_t code)
      : Exception(std::move(message)), ErrorCode(code) {}
  std::int32_t ErrorCode;
};

class EExternal : public Exception {
  using Exception::Exception;
};
class EMathError : public EExternal {
  using EExternal::EExternal;
};
class EInvalidOp : public EMathError {
  using EMathError::EMathError;
};
class EOverflow : public EMathError {
  using EMathError::EMathError;
};
class EIntError : public EExternal {
  using EExternal::EExternal;
};
class EDivByZero : public EIntError {
  using EIntError::EIntError;
};
class EHeapMemoryError : public Exception {
  using Exception::Exception;
};
class EOutOfMemory : public EHeapMemoryError {
  using EHeapMemoryError::EHeapMemoryError;
};
// A canvas that cannot obtain a drawing context.
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
// A form class whose stored definition cannot be found.
class EResNotFound : public Exception {
  using Exception::Exception;
};
// A stored form definition that cannot be read or applied.
class EReadError : public Exception {
  using Exception::Exception;
};

// Run-time error codes that the program raises itself.
inline constexpr std::int32_t reOutOfMemory = 203;
inline constexpr std::int32_t reDivByZero = 200;
inline constexpr std::int32_t reOverflow = 205;
inline constexpr std::int32_t reInvalidOp = 207;

// The I/O codes that file operations record; CheckIoResult gives each its message.
inline constexpr std::uint16_t ioFileNotFound = 2;
inline constexpr std::uint16_t ioPathNotFound = 3; // also an unusable name
inline constexpr std::uint16_t ioTooManyOpenFiles = 4;
inline constexpr std::uint16_t ioAccessDenied = 5; // also held by another opener
inline constexpr std::uint16_t ioInvalidHandle = 6;
inline constexpr std::uint16_t ioNotEnoughMemory = 8;
inline constexpr std::uint16_t ioInvalidDrive = 15;
inline constexpr std::uint16_t ioReadPastEnd = 100;
inline constexpr std::uint16_t ioDiskFull = 101;
inline constexpr std::uint16_t ioFileNotAssigned = 102;
inline constexpr std::uint16_t ioFileNotOpen = 103;
inline constexpr std::uint16_t ioNotOpenForInput = 104;
inline constexpr std::uint16_t ioNotOpenForOutput = 105;
inline constexpr std::uint16_t ioInvalidInput = 106; // a token that is not a number
inline constexpr std::uint16_t ioDeviceNotReady = 152;
inline constexpr std::uint16_t ioReadFault = 161;
inline constexpr std::uint16_t ioGeneralFailure = 162;

// The pending I/O result: file operations record a code here instead of failing. 0 = none. One
// per thread: the threads that read chunks of one file each check their own.
extern thread_local std::uint16_t InOutRes;

// Raises the EInOutError for a pending I/O result and clears it; does nothing when none is pending.
void CheckIoResult();

// Raises the failure that the run-time error table gives for `code`.
[[noreturn]] void RunErrorToExcept(std::int32_t code);

// Raises the one out-of-memory failure again; it is made once, at start, so that reporting
// exhausted memory needs no memory for the failure itself.
[[noreturn]] void RaiseOutOfMemory();

// Arithmetic does not trap here (Qt and the C++ library are not written for it), so the
// floating-point failures are raised by testing results; this raises one of them.
[[noreturn]] void RaiseMathError(std::int32_t code);

} // namespace pathplot
