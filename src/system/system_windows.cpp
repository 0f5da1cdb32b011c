// The reader's system calls on Windows. Error numbers are GetLastError()'s.
#include "coordinates/input_system.h"
#include "coordinates/wide_path.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot {

std::string NarrowName(std::wstring_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(name[++i]) - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// The handle behind a C run-time descriptor: INVALID_HANDLE_VALUE for none.
HANDLE FileHandle(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the run-time library keeps handles as integers
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The length of the UTF-8 sequence that begins with `lead`: 0 for a byte that begins none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead < 0xC2)
    return 0;
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
    return 3;
  return lead < 0xF5 ? 4 : 0;
}

// The character that the UTF-8 sequence at the start of `s` encodes, and the sequence's length in
// bytes: 0 when none starts there. Overlong forms and values beyond Unicode are not UTF-8;
// surrogates pass (see NarrowName).
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view s) {
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000}; // by length
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0 || length > s.size())
    return {0, 0};
  char32_t c = length == 1 ? lead : lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[k]);
    if ((next & 0xC0) != 0x80)
      return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  if (c < kLeast[length] || c > 0x10FFFF)
    return {0, 0};
  return {c, length};
}

} // namespace

std::wstring WideName(std::string_view name) {
  std::wstring out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, length] = DecodeUtf8(name.substr(i));
    if (length == 0) {
      out += L'\xFFFD'; // and on with the next byte
    } else if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += std::max<std::size_t>(length, 1);
  }
  return out;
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

int OpenForReading(const char* path, TInputLock lock, int& error) {
  // The window's plot holds the file alone. A reader that only looks shares it with every other
  // opener, writers too, as a file without a lock is read on Linux: only an opener that shares no
  // reading (the plot among them) keeps it out.
  constexpr DWORD kEveryone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = ::CreateFileW(
      WidePath(path).c_str(), GENERIC_READ, lock == TInputLock::Shared ? kEveryone : 0, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    error = ERROR_TOO_MANY_OPEN_FILES; // the run-time library's table of descriptors is full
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
                               int& error) {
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
    error = static_cast<int>(e);
    return -1;
  }
}

} // namespace

std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        int& error) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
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
  error = static_cast<int>(e);
  return -1;
}

std::int64_t RegularFileSize(int fd) {
  const HANDLE file = FileHandle(fd);
  LARGE_INTEGER size;
  if (file == INVALID_HANDLE_VALUE || ::GetFileType(file) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(file, &size))
    return -1;
  return size.QuadPart;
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
