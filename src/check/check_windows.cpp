// pathplot-check's system calls on Windows.
#include "check/check_system.h"
#include "coordinates/wide_path.h"

#include <algorithm>
#include <ostream>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot {

namespace {

// The handle behind a C run-time descriptor: INVALID_HANDLE_VALUE for none.
HANDLE FileHandle(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the run-time library keeps handles as integers
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

std::string SystemErrorText(int error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length > 0 ? NarrowName(std::wstring_view(text, length)) : std::string();
  ::LocalFree(text);
  // One line, as the POSIX words are: no closing full stop or line end.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words.empty() ? "system error " + std::to_string(error) : words;
}

void PutSystemErrorText(std::ostream& err, int error) {
  // On the stack: the words must come when the memory has run out too.
  wchar_t wide[512];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), wide, 512, nullptr);
  while (length > 0 && (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' ||
                        wide[length - 1] == L' ' || wide[length - 1] == L'.'))
    --length;
  char words[1536];
  const int size = length == 0 ? 0
                               : ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                                       words, sizeof words, nullptr, nullptr);
  if (size > 0) {
    err.write(words, size);
    return;
  }
  err << "system error " << error;
}

bool HeldByAnotherProgram(int error) {
  return error == ERROR_SHARING_VIOLATION;
}

int OpenRereadFile(const std::string& file) {
  if (file == "-")
    return 0;
  // Shared with everyone: the file is only looked at again, whoever holds it now.
  const HANDLE handle = ::CreateFileW(WidePath(file).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return -1;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDONLY);
  if (fd < 0)
    ::CloseHandle(handle);
  return fd;
}

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  const HANDLE file = FileHandle(fd);
  // A read at an offset through OVERLAPPED moves the handle's own position too: standard input
  // is put back where it was.
  LARGE_INTEGER was{}, none{};
  const bool kept = ::SetFilePointerEx(file, none, &was, FILE_CURRENT) != 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const bool read =
      ::ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30)), &got,
                 &at) != 0;
  const DWORD error = ::GetLastError();
  if (kept)
    ::SetFilePointerEx(file, was, nullptr, FILE_BEGIN);
  if (read)
    return got;
  return error == ERROR_HANDLE_EOF ? 0 : -1;
}

bool RegularFile(int fd) {
  const HANDLE file = FileHandle(fd);
  BY_HANDLE_FILE_INFORMATION info;
  return file != INVALID_HANDLE_VALUE && ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void CloseRereadFile(int fd) {
  if (fd > 0)
    ::_close(fd);
}

} // namespace pathplot
