// The system layer on Windows. Error numbers are GetLastError()'s.
#include "system/system.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot {

void* FileHandle(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the run-time library keeps handles as integers
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

TSystemError LastSystemError() {
  return {static_cast<int>(::GetLastError())};
}

TSystemError NoMemoryError() {
  return {ERROR_NOT_ENOUGH_MEMORY};
}

TSystemError IoError() {
  return {ERROR_WRITE_FAULT};
}

void PutSystemErrorText(std::ostream& out, TSystemError error) {
  // On the stack: the words must come when the memory has run out too.
  constexpr DWORD kRoom = 512;
  wchar_t wide[kRoom];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error.code),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), wide, kRoom, nullptr);
  // One line, as the POSIX words are: no closing full stop or line end.
  while (length > 0 && (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' ||
                        wide[length - 1] == L' ' || wide[length - 1] == L'.'))
    --length;
  if (length == 0) {
    out << "system error " << error.code;
    return;
  }
  char words[4 * kRoom];
  out.write(words, static_cast<std::streamsize>(PutNarrow({wide, length}, words)));
}

bool HeldByAnotherProgram(TSystemError error) {
  return error.code == ERROR_SHARING_VIOLATION;
}

std::wstring WidePath(std::string_view name) {
  std::wstring wide = WideName(name);
  // Below the classic limit, or prefixed already: as it stands, so that device names (NUL, CON)
  // and relative names keep the meaning the system gives them.
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\"))
    return wide;
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return wide;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size)
    return wide;
  full.resize(length);
  if (full.starts_with(L"\\\\")) // \\server\share\... is \\?\UNC\server\share\...
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int OpenForReading(const char* path, TFileLock lock, TSystemError& error) {
  // An exclusive reader holds the file alone. The others share it with every other opener,
  // writers too, as a file without a lock is read on Linux: only an opener that shares no reading
  // (an exclusive reader among them) keeps them out.
  constexpr DWORD kEveryone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = ::CreateFileW(
      WidePath(path).c_str(), GENERIC_READ, lock == TFileLock::Exclusive ? 0 : kEveryone, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  error = {};
  if (file == INVALID_HANDLE_VALUE) {
    error = LastSystemError();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    error = {ERROR_TOO_MANY_OPEN_FILES}; // the run-time library's table of descriptors is full
  }
  return fd;
}

namespace {

// A console is read with ReadConsoleA, which gives the bytes that ReadFile gives but tells Ctrl+C
// from Ctrl+Z: ReadFile ends the read with no bytes for both, as if the data had ended. Ctrl+Z
// comes as its own byte, the end of the data for the reader; Ctrl+C (and Ctrl+Break) cuts the
// read short as aborted. Such a read is no end of the data: it is read again, and the process's
// console handler decides meanwhile on the event, which ends the process unless it is ignored.
std::ptrdiff_t ReadFromConsole(HANDLE console, unsigned char* buffer, std::size_t size,
                               TSystemError& error) {
  // Below the 64 KiB that older systems take at most; a line comes in several reads.
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 14));
  for (;;) {
    DWORD got = 0;
    ::SetLastError(ERROR_SUCCESS);
    const bool read = ::ReadConsoleA(console, buffer, want, &got, nullptr) != 0;
    const DWORD e = ::GetLastError();
    if (read && got > 0)
      return got;
    if (e == ERROR_OPERATION_ABORTED)
      continue;
    if (read)
      return 0;
    error = {static_cast<int>(e)};
    return -1;
  }
}

} // namespace

std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        TSystemError& error) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) {
    error = {ERROR_INVALID_HANDLE};
    return -1;
  }
  DWORD mode = 0;
  if (offset < 0 && ::GetFileType(file) == FILE_TYPE_CHAR && ::GetConsoleMode(file, &mode))
    return ReadFromConsole(file, buffer, size, error);
  // A positioned read names its offset; one handle serves every thread that reads the file. A
  // handle of its own per thread (ReOpenFile) checked a 387 MB file no faster under Wine.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  if (::ReadFile(file, buffer, want, &got, offset >= 0 ? &at : nullptr))
    return got;
  const DWORD e = ::GetLastError();
  // The end of a file read at an offset, and a pipe whose writer has gone: the data has ended.
  if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE)
    return 0;
  error = {static_cast<int>(e)};
  return -1;
}

std::int64_t RegularFileSize(int fd) {
  const HANDLE file = FileHandle(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || ::GetFileType(file) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                   info.nFileSizeLow);
}

std::int64_t DescriptorOffset(int fd) {
  const HANDLE file = FileHandle(fd);
  LARGE_INTEGER at{};
  if (file == INVALID_HANDLE_VALUE || ::GetFileType(file) != FILE_TYPE_DISK ||
      !::SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT))
    return -1;
  return at.QuadPart;
}

void MoveDescriptorOffset(int fd, std::int64_t offset) {
  const HANDLE file = FileHandle(fd);
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) == FILE_TYPE_DISK)
    ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

void CloseDescriptor(int fd) {
  ::_close(fd);
}

std::size_t UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
  // A process whose threads run in several processor groups has no one mask.
  return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace pathplot
