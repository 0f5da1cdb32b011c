// pathplot-check's output file on Windows, written so that a file is replaced whole or not at
// all: a temporary beside it, written and flushed, then put in its place by ReplaceFileW, which
// keeps the old file's security, attributes and streams. Error numbers are GetLastError()'s.
#include "check/output.h"

#include "coordinates/wide_path.h"

#include <atomic>
#include <mutex>
#include <random>
#include <utility>

#include <io.h>
#include <windows.h>

namespace pathplot {

namespace {

// Console events (Ctrl+C, Ctrl+Break, the console's close) wait while a named temporary exists,
// as the terminating signals are held on POSIX: the handler runs on a thread of its own, and the
// event's default end of the process follows once the temporary is gone. The process's console
// handler is process-wide state, and so is what it waits on.
std::mutex temporaryExists;
std::atomic<bool> consoleEvent{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  consoleEvent = true;
  const std::lock_guard wait(temporaryExists);
  return FALSE; // the next handler, the system's, ends the process
}

std::string Folder(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos)
    return ".";
  return path.substr(0, separator + (separator == 0 || path[separator] == ':' ? 1 : 0));
}

DWORD Error() {
  return ::GetLastError();
}

int Failed(DWORD error) {
  return static_cast<int>(error);
}

// Writes `bytes` to `file` whole: 0, or the system's error number.
int WriteHandle(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    if (!::WriteFile(file, bytes.data(), size, &wrote, nullptr))
      return Failed(Error());
    if (wrote == 0)
      return ERROR_DISK_FULL; // a write that takes nothing would take nothing again
    bytes.remove_prefix(wrote);
  }
  return 0;
}

// The descriptor that owns `file`, which it closes; -1 when there is no room for one.
int Descriptor(HANDLE file) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fd < 0)
    ::CloseHandle(file);
  return fd;
}

// `name` made absolute: Wine's ReplaceFileW takes no relative name.
std::wstring Absolute(const std::string& name) {
  const std::wstring wide = WidePath(name);
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size > 0 ? ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
  if (length == 0 || length >= size)
    return wide;
  full.resize(length);
  return full;
}

HANDLE Handle(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

TSignalHold::TSignalHold(bool terminating) : held_(), previous_() {
  // A file size limit has no counterpart here; only the console's events are held.
  if (!terminating)
    return;
  held_ = 1;
  temporaryExists.lock();
  static const bool handled = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  static_cast<void>(handled);
}

TSignalHold::~TSignalHold() {
  if (held_ != 0)
    temporaryExists.unlock(); // a waiting event ends the process now
}

bool TSignalHold::Pending() const {
  return held_ != 0 && consoleEvent;
}

int HeldDescriptor(const char*) {
  // No file name leads to a descriptor of the process here; "-" is standard output.
  return -1;
}

int WriteAll(int fd, std::string_view bytes) {
  const HANDLE file = Handle(fd);
  return file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : WriteHandle(file, bytes);
}

TOutputFile::~TOutputFile() {
  Discard();
}

void TOutputFile::Discard() {
  if (fd_ >= 0)
    ::_close(fd_);
  fd_ = -1;
  if (!temp_.empty())
    ::DeleteFileW(WidePath(temp_).c_str());
  temp_.clear();
  kind_ = TKind::Done;
  hold_.reset();
}

TWriteOutcome TOutputFile::Stage(const char* path, std::string_view bytes) {
  Discard();
  path_ = path;
  bytes_ = bytes;
  // The open for writing is the test the shell's `>` makes: who may not write OUT may not
  // replace it. A device (NUL, CON, COM1) is opened so too, and written at once: it is never
  // replaced.
  const HANDLE old = ::CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  exists_ = old != INVALID_HANDLE_VALUE;
  // A missing folder is met where the temporary is made, and named there.
  if (!exists_ && Error() != ERROR_FILE_NOT_FOUND && Error() != ERROR_PATH_NOT_FOUND)
    return {Failed(Error()), {}};
  if (exists_) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(old) != FILE_TYPE_DISK) {
      const int error = WriteHandle(old, bytes);
      ::CloseHandle(old);
      return {error, {}};
    }
    const bool known = ::GetFileInformationByHandle(old, &info) != 0;
    // A read-only file is not written, even where the system lets its owner open it for
    // writing (Wine, as root).
    const DWORD error = !known                                            ? Error()
                        : info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? ERROR_ACCESS_DENIED
                                                                          : 0;
    if (error == 0 && info.nNumberOfLinks > 1) {
      // Every name of the file must show the new bytes: it is written in place at the commit,
      // with its space allocated now, so that only a failing disk can fail it then.
      FILE_ALLOCATION_INFO room{};
      room.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
      if (::GetFileSizeEx(old, &room.AllocationSize) &&
          room.AllocationSize.QuadPart < static_cast<LONGLONG>(bytes.size()))
        room.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
      // A system that cannot allocate ahead (Wine) has the file written unreserved.
      if (!::SetFileInformationByHandle(old, FileAllocationInfo, &room, sizeof room) &&
          Error() != ERROR_CALL_NOT_IMPLEMENTED && Error() != ERROR_NOT_SUPPORTED &&
          Error() != ERROR_INVALID_PARAMETER) {
        const DWORD refused = Error();
        ::CloseHandle(old);
        return {Failed(refused), {}};
      }
      if ((fd_ = Descriptor(old)) < 0)
        return {ERROR_TOO_MANY_OPEN_FILES, {}};
      kind_ = TKind::InPlace;
      return {};
    }
    ::CloseHandle(old);
    if (error != 0)
      return {Failed(error), {}};
  }
  // The temporary ".NAME.XXXXXX" beside OUT, on the same volume, so that it can take OUT's place.
  directory_ = Folder(path_);
  HoldTerminating();
  const std::size_t start = path_.find_last_of("\\/:") + 1;
  std::random_device random;
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temp_.assign(path_, 0, start).append(1, '.').append(path_, start).append(".XXXXXX");
    for (std::size_t i = temp_.size() - 6; i < temp_.size(); ++i)
      temp_[i] = kLetters[random() % kLetters.size()];
    file = ::CreateFileW(WidePath(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (Error() != ERROR_FILE_EXISTS || attempt == 100)) {
      const DWORD error = Error();
      temp_.clear();
      hold_.reset();
      return {Failed(error), directory_};
    }
  }
  if ((fd_ = Descriptor(file)) < 0) {
    Discard();
    return {ERROR_TOO_MANY_OPEN_FILES, {}};
  }
  kind_ = TKind::Replace;
  int error = WriteHandle(file, bytes);
  if (error == 0 && !::FlushFileBuffers(file))
    error = Failed(Error());
  if (error != 0) {
    Discard();
    return {error, {}};
  }
  return {};
}

TWriteOutcome TOutputFile::Commit() {
  TWriteOutcome outcome;
  if (kind_ == TKind::InPlace) {
    HoldTerminating();
    const HANDLE file = Handle(fd_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
      outcome.Error = Failed(Error());
    if (outcome.Error == 0)
      outcome.Error = WriteHandle(file, bytes_);
    if (outcome.Error == 0 && (!::SetEndOfFile(file) || !::FlushFileBuffers(file)))
      outcome.Error = Failed(Error());
  } else if (kind_ == TKind::Replace) {
    ::_close(std::exchange(fd_, -1)); // the temporary is renamed, so nobody may hold it open
    if (hold_->Pending()) {
      Discard(); // the console's event ends the process here, with nothing left behind
      ::Sleep(INFINITE);
    }
    const std::wstring out = Absolute(path_), temp = Absolute(temp_);
    // The old file steps aside under a name of ours, not one that the system would pick and
    // might leave behind, and goes once the new one is in place.
    const std::wstring backup = temp + L'~';
    bool moved = exists_ && ::ReplaceFileW(out.c_str(), temp.c_str(), backup.c_str(),
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    const DWORD replaced = moved || !exists_ ? ERROR_FILE_NOT_FOUND : Error();
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    bool oldAside = false; // the old file is still only under the backup name: it must stay
    if (replaced == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      // The old file is aside and the new one still under its temporary name: either the new
      // one moves in, or the old one moves back.
      moved = ::MoveFileExW(temp.c_str(), out.c_str(), flags) != 0;
      oldAside = !moved && !::MoveFileExW(backup.c_str(), out.c_str(), flags);
    } else if (!moved && (replaced == ERROR_FILE_NOT_FOUND || replaced == ERROR_INVALID_FUNCTION ||
                          replaced == ERROR_NOT_SUPPORTED)) {
      // A new OUT, one gone meanwhile, or a file system that cannot replace: the new file is
      // moved in.
      moved = ::MoveFileExW(temp.c_str(), out.c_str(), flags) != 0;
    }
    if (exists_ && !oldAside)
      ::DeleteFileW(backup.c_str());
    if (moved)
      temp_.clear();
    else
      outcome.Error = Failed(replaced == ERROR_FILE_NOT_FOUND ? Error() : replaced);
  }
  Discard();
  return outcome;
}

void TOutputFile::HoldTerminating() {
  hold_.reset();
  hold_.emplace(true);
}

} // namespace pathplot
