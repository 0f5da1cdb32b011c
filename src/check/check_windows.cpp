// pathplot-check's system calls on Windows.
#include "check/check_system.h"
#include "coordinates/wide_path.h"

#include <algorithm>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot {

namespace {

// The volume and the file index of a file on a disk, which name it whatever its names; false for
// a device, a pipe, a folder or what cannot be opened.
bool DiskFileId(HANDLE file, BY_HANDLE_FILE_INFORMATION& id) {
  return file != INVALID_HANDLE_VALUE && ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &id) &&
         (id.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DiskFileId(const std::string& name, BY_HANDLE_FILE_INFORMATION& id) {
  // Opened for no access at all: any file can be looked at, whoever holds it.
  const HANDLE file = ::CreateFileW(WidePath(name).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool found = DiskFileId(file, id);
  if (file != INVALID_HANDLE_VALUE)
    ::CloseHandle(file);
  return found;
}

} // namespace

bool SameFile(const std::string& file, const std::string& png) {
  BY_HANDLE_FILE_INFORMATION in, out;
  const bool read =
      file == "-" ? DiskFileId(::GetStdHandle(STD_INPUT_HANDLE), in) : DiskFileId(file, in);
  return read && DiskFileId(png, out) && in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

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

bool HeldByAnotherProgram(int error) {
  return error == ERROR_SHARING_VIOLATION;
}

std::string SpoolFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  std::wstring name(folder, length > 0 && length <= MAX_PATH ? length : 0);
  // Without its closing separator, as the folder is shown in messages.
  if (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/'))
    name.pop_back();
  return name.empty() ? "." : NarrowName(name);
}

int OpenSpool(const std::string& folder, int& error) {
  // Named, but deleted by the system when its last handle goes, however the process ends.
  wchar_t name[MAX_PATH];
  if (::GetTempFileNameW(WidePath(folder).c_str(), L"ppc", 0, name) == 0) {
    error = static_cast<int>(::GetLastError());
    return -1;
  }
  const HANDLE file =
      ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    ::DeleteFileW(name);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    error = ERROR_TOO_MANY_OPEN_FILES;
  }
  return fd;
}

std::ptrdiff_t ReadSpool(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (::ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30)), &got,
                 &at))
    return got;
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void CloseSpool(int fd) {
  ::_close(fd);
}

} // namespace pathplot
