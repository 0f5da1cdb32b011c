// The output unit on Windows. OUT is replaced whole or not at all: a temporary beside it, written
// and flushed, then put in its place by ReplaceFileW, which keeps the old file's security,
// attributes and streams, or by MoveFileExW with write-through. A file with several names is
// written in place, its old bytes kept and written back if the new ones cannot be written whole.
// Devices (NUL, CON, COM1) are written as they are, never replaced. Ctrl+C, Ctrl+Break and the
// console's close remove what is half-done, and the process ends at once with the status of an
// interrupted console program, STATUS_CONTROL_C_EXIT. Error numbers are GetLastError()'s.
#include "check/output.h"

#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot {

namespace {

// What a console event must undo: a temporary to remove, or a file written in place whose old
// bytes go back. The console handler runs on a thread of its own; the main line changes this, and
// writes in place, only under the lock, which the handler takes and keeps until the process ends.
// So the handler never sees a half-done change, and nothing is written after its undo.
struct TUndoState {
  const std::wstring* name; // a file to remove, when not null
  HANDLE file;              // a file to write `bytes` back to and cut to `size`, when not null
  const char* bytes;
  std::size_t count;
  LONGLONG size;
};
// NOLINTBEGIN(*-avoid-non-const-global-variables): the console handler reaches static storage only
SRWLOCK undoLock = SRWLOCK_INIT;
TUndoState undoState{};
// NOLINTEND(*-avoid-non-const-global-variables)

template <typename Change> void ChangeUndo(Change change) {
  ::AcquireSRWLockExclusive(&undoLock);
  change(undoState);
  ::ReleaseSRWLockExclusive(&undoLock);
}

// A piece small enough that the handler waits for one only briefly.
constexpr std::size_t kPiece = 1 << 20;

// Whether a write must hold the undo lock: only one to a file that the handler writes back. A
// write to a stream (standard output on a pipe that nobody reads) may block for ever, and must not
// keep the handler waiting meanwhile.
enum class TUndoable : bool { No, Yes };

// Writes `bytes` to `file` whole, a piece at a time: 0, or the system's error number.
int WriteHandle(HANDLE file, std::string_view bytes, TUndoable undoable = TUndoable::No) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kPiece));
    if (undoable == TUndoable::Yes)
      ::AcquireSRWLockExclusive(&undoLock);
    const bool written = ::WriteFile(file, bytes.data(), size, &wrote, nullptr) != 0;
    const DWORD error = ::GetLastError();
    if (undoable == TUndoable::Yes)
      ::ReleaseSRWLockExclusive(&undoLock);
    if (!written)
      return static_cast<int>(error);
    if (wrote == 0)
      return ERROR_DISK_FULL; // a write that takes nothing would take nothing again
    bytes.remove_prefix(wrote);
  }
  return 0;
}

// Writes all of `text` to `file`, as WriteHandle writes bytes.
int WriteText(HANDLE file, const TOutputText& text, TUndoable undoable = TUndoable::No) {
  return text.Each([&](std::string_view piece) { return WriteHandle(file, piece, undoable); })
      .Error;
}

// Puts the old bytes of a file written in place back, and its old size: 0 or the error number.
int WriteBack(HANDLE file, const char* bytes, std::size_t count, LONGLONG size) {
  LARGE_INTEGER start{}, end{};
  end.QuadPart = size;
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    return static_cast<int>(::GetLastError());
  for (std::size_t at = 0; at < count;) {
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes + at, static_cast<DWORD>(std::min(count - at, kPiece)), &wrote,
                     nullptr) ||
        wrote == 0)
      return static_cast<int>(::GetLastError());
    at += wrote;
  }
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
      !::FlushFileBuffers(file))
    return static_cast<int>(::GetLastError());
  return 0;
}

BOOL WINAPI UndoOnConsoleEvent(DWORD) {
  ::AcquireSRWLockExclusive(&undoLock); // kept: the main line writes nothing more
  if (undoState.name != nullptr)
    ::DeleteFileW(undoState.name->c_str());
  if (undoState.file != nullptr)
    WriteBack(undoState.file, undoState.bytes, undoState.count, undoState.size);
  // The end that Windows' own handler gives, here whatever handler comes next: Wine's ends the
  // process with 0, which would tell the caller that the run was done.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Installs the console handler while it lives.
class TUndoOnConsoleEvent {
public:
  TUndoOnConsoleEvent() : installed_(::SetConsoleCtrlHandler(UndoOnConsoleEvent, TRUE) != 0) {}
  TUndoOnConsoleEvent(const TUndoOnConsoleEvent&) = delete;
  TUndoOnConsoleEvent& operator=(const TUndoOnConsoleEvent&) = delete;
  ~TUndoOnConsoleEvent() {
    ChangeUndo([](TUndoState& undo) { undo = {}; });
    if (installed_)
      ::SetConsoleCtrlHandler(UndoOnConsoleEvent, FALSE);
  }

private:
  bool installed_;
};

// `name` made absolute: Wine's ReplaceFileW takes no relative name.
std::wstring Absolute(const std::wstring& wide) {
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size > 0 ? ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
  if (length == 0 || length >= size)
    return wide;
  full.resize(length);
  return full;
}

// Makes a new file "PREFIX.XXXXXX" with `make`, which gives its handle or INVALID_HANDLE_VALUE;
// leaves the name in `name`. The name joins the undo state before the file exists, so that a
// console event never leaves it behind.
template <typename Make>
HANDLE WithFreeName(const std::wstring& prefix, std::wstring& name, bool undo, Make make) {
  std::random_device random;
  constexpr std::wstring_view kLetters =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    name = prefix + L".XXXXXX";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
      name[i] = kLetters[random() % kLetters.size()];
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    ChangeUndo([&](TUndoState& state) {
      file = make(name.c_str());
      error = ::GetLastError();
      if (undo && file != INVALID_HANDLE_VALUE)
        state.name = &name;
    });
    if (file != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS || attempt == 100) {
      ::SetLastError(error);
      return file;
    }
  }
}

// The volume and the file index of a file on a disk, which name it whatever its names; false for
// a device, a pipe, a folder or what cannot be looked at.
bool DiskFileId(HANDLE file, BY_HANDLE_FILE_INFORMATION& id) {
  return file != INVALID_HANDLE_VALUE && ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &id) &&
         (id.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DiskFileId(const char* name, BY_HANDLE_FILE_INFORMATION& id) {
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

void EndOnInterruption() {
  // Without it an event that comes while the file is read meets Wine's own handler, which ends
  // the process with status 0, as if the run were done.
  ::SetConsoleCtrlHandler(UndoOnConsoleEvent, TRUE);
}

TCallerDescriptors TCallerDescriptors::Taken() {
  // Only the standard streams come from the caller here.
  TCallerDescriptors taken;
  for (int fd = 0; fd <= 2; ++fd)
    if (::_get_osfhandle(fd) != -1)
      taken.fds_.push_back(fd);
  return taken;
}

int CallerDescriptor(const char*, const TCallerDescriptors&) {
  // No file name leads to a descriptor of the process here; "-" is standard output.
  return -1;
}

bool SameFileAsInput(const char* out, const std::string& file) {
  BY_HANDLE_FILE_INFORMATION in, to;
  const bool read =
      file == "-" ? DiskFileId(::GetStdHandle(STD_INPUT_HANDLE), in) : DiskFileId(file.c_str(), in);
  return read && DiskFileId(out, to) && in.dwVolumeSerialNumber == to.dwVolumeSerialNumber &&
         in.nFileIndexHigh == to.nFileIndexHigh && in.nFileIndexLow == to.nFileIndexLow;
}

bool TakesCharacters(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(FileHandle(fd), &mode) != 0;
}

namespace {

// Writes UTF-8 text to a console as its characters: the console's code page, whatever it is,
// never sees the bytes. In pieces through a buffer on the stack, so that a failure's words come
// when the memory has run out too. 0, or the system's error number.
int WriteConsoleText(HANDLE console, std::string_view text) {
  constexpr std::size_t kPieceBytes = 1024;
  wchar_t wide[kPieceBytes];
  while (!text.empty()) {
    std::size_t take = std::min(text.size(), kPieceBytes);
    if (take < text.size() && WholeCharacters(text.substr(0, take)) > 0)
      take = WholeCharacters(text.substr(0, take));
    const auto length = static_cast<int>(PutWide(text.substr(0, take), wide));
    for (int at = 0; at < length;) {
      DWORD wrote = 0;
      if (!::WriteConsoleW(console, wide + at, static_cast<DWORD>(length - at), &wrote, nullptr))
        return static_cast<int>(::GetLastError());
      if (wrote == 0)
        return ERROR_WRITE_FAULT;
      at += static_cast<int>(wrote);
    }
    text.remove_prefix(take);
  }
  return 0;
}

} // namespace

int WriteAll(int fd, std::string_view bytes) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE)
    return ERROR_INVALID_HANDLE;
  // Files and pipes take the bytes as they are, the same as on Linux.
  DWORD mode = 0;
  return ::GetConsoleMode(file, &mode) ? WriteConsoleText(file, bytes) : WriteHandle(file, bytes);
}

class TOutputFile::TWriter {
public:
  TWriter() = default;
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
  ~TWriter() { Discard(); }

  TWriteOutcome Stage(const char* path, const TOutputText& bytes);
  TWriteOutcome Commit();

private:
  void Discard();
  int StageInPlace(HANDLE old);
  int StageReplacement();
  int CommitInPlace();
  int CommitReplacement();

  enum class TKind { Done, InPlace, Replace } kind_ = TKind::Done;
  const char* path_ = nullptr;
  const TOutputText* bytes_ = nullptr;
  bool exists_ = false;
  DWORD attributes_ = 0;               // OUT's, when it exists
  HANDLE file_ = INVALID_HANDLE_VALUE; // OUT written in place, or the temporary
  std::wstring temp_;                  // the temporary's name, empty while there is none
  std::string backup_;                 // the old bytes of a file written in place
  std::optional<TUndoOnConsoleEvent> undo_;
};

TOutputFile::TOutputFile(const TCallerDescriptors&) : writer_(std::make_unique<TWriter>()) {}

TOutputFile::~TOutputFile() = default;

TWriteOutcome TOutputFile::Stage(const char* path, const TOutputText& text) {
  return writer_->Stage(path, text);
}

TWriteOutcome TOutputFile::Commit() {
  return writer_->Commit();
}

void TOutputFile::TWriter::Discard() {
  if (file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!temp_.empty())
    ChangeUndo([&](TUndoState& undo) {
      ::DeleteFileW(temp_.c_str());
      undo.name = nullptr;
    });
  temp_.clear();
  backup_.clear();
  kind_ = TKind::Done;
  undo_.reset();
}

TWriteOutcome TOutputFile::TWriter::Stage(const char* path, const TOutputText& bytes) {
  Discard();
  path_ = path;
  bytes_ = &bytes;
  // The open for writing is the test the shell's `>` makes: who may not write OUT may not
  // replace it. A device is opened so too, and written at once: it is never replaced.
  const HANDLE old = ::CreateFileW(WidePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  exists_ = old != INVALID_HANDLE_VALUE;
  int error = 0;
  const DWORD opened = ::GetLastError();
  if (!exists_ && opened != ERROR_FILE_NOT_FOUND) {
    // A missing folder is met where the temporary is made, and named there.
    error = opened == ERROR_PATH_NOT_FOUND ? StageReplacement() : static_cast<int>(opened);
  } else if (!exists_) {
    error = StageReplacement();
  } else if (::GetFileType(old) != FILE_TYPE_DISK) {
    error = WriteText(old, bytes);
    ::CloseHandle(old);
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    // A read-only file is not written, even where the system lets its owner open it for
    // writing (Wine, as root).
    const DWORD refused = !::GetFileInformationByHandle(old, &info) ? ::GetLastError()
                          : (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? ERROR_ACCESS_DENIED
                              : 0;
    error = static_cast<int>(refused);
    attributes_ = info.dwFileAttributes;
    if (error == 0 && info.nNumberOfLinks > 1)
      return {StageInPlace(old), TWriteOutcome::TStep::Write, path_};
    ::CloseHandle(old);
    if (error == 0)
      error = StageReplacement();
  }
  if (error != 0)
    Discard();
  return {error, TWriteOutcome::TStep::Write, path_};
}

// Every name of the file must show the new bytes: it is written in place at the commit, its old
// bytes kept until the new ones are whole.
int TOutputFile::TWriter::StageInPlace(HANDLE old) {
  file_ = old;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_, &size))
    return static_cast<int>(::GetLastError());
  try {
    backup_.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  for (std::size_t at = 0; at < backup_.size();) {
    DWORD got = 0;
    if (!::ReadFile(file_, backup_.data() + at,
                    static_cast<DWORD>(std::min(backup_.size() - at, kPiece)), &got, nullptr))
      return static_cast<int>(::GetLastError());
    if (got == 0) {
      backup_.resize(at); // it shrank meanwhile
      break;
    }
    at += got;
  }
  kind_ = TKind::InPlace;
  return 0;
}

int TOutputFile::TWriter::StageReplacement() {
  // The temporary ".NAME.XXXXXX" beside OUT, on the same volume, so that it can take OUT's place.
  const std::wstring out = WidePath(path_);
  const std::size_t start = out.find_last_of(L"\\/:") + 1;
  const std::wstring prefix = out.substr(0, start) + L'.' + out.substr(start);
  undo_.emplace();
  // Shared for deletion: a console event removes it by name while it is open.
  file_ = WithFreeName(prefix, temp_, true, [](const wchar_t* name) {
    return ::CreateFileW(name, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (file_ == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    temp_.clear();
    return static_cast<int>(error);
  }
  kind_ = TKind::Replace;
  int error = WriteText(file_, *bytes_);
  if (error == 0 && !::FlushFileBuffers(file_))
    error = static_cast<int>(::GetLastError());
  return error;
}

TWriteOutcome TOutputFile::TWriter::Commit() {
  int error = 0;
  if (kind_ == TKind::InPlace)
    error = CommitInPlace();
  else if (kind_ == TKind::Replace)
    error = CommitReplacement();
  Discard();
  return {error, TWriteOutcome::TStep::Write, path_};
}

int TOutputFile::TWriter::CommitInPlace() {
  undo_.emplace();
  // From the first write on, a console event writes the old bytes back before the process ends.
  ChangeUndo([&](TUndoState& undo) {
    undo.file = file_;
    undo.bytes = backup_.data();
    undo.count = backup_.size();
    undo.size = static_cast<LONGLONG>(backup_.size());
  });
  LARGE_INTEGER start{};
  int error = ::SetFilePointerEx(file_, start, nullptr, FILE_BEGIN)
                  ? WriteText(file_, *bytes_, TUndoable::Yes)
                  : static_cast<int>(::GetLastError());
  ChangeUndo([&](TUndoState& undo) {
    if (error == 0 && (!::SetEndOfFile(file_) || !::FlushFileBuffers(file_)))
      error = static_cast<int>(::GetLastError());
    // Old, not neither: the old bytes go back.
    if (error != 0)
      WriteBack(file_, backup_.data(), backup_.size(), static_cast<LONGLONG>(backup_.size()));
    undo.file = nullptr;
  });
  return error;
}

int TOutputFile::TWriter::CommitReplacement() {
  // The temporary is renamed, so nobody may hold it open.
  ::CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
  const std::wstring out = Absolute(WidePath(path_)), temp = Absolute(temp_);
  // The old file steps aside under a name of ours, not one that the system would pick and might
  // leave behind, and goes once the new one is in place.
  const std::wstring backup = temp + L'~';
  constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  DWORD error = 0;
  ChangeUndo([&](TUndoState& undo) {
    bool moved = exists_ && ::ReplaceFileW(out.c_str(), temp.c_str(), backup.c_str(),
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    const DWORD replaced = moved || !exists_ ? ERROR_FILE_NOT_FOUND : ::GetLastError();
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
    error = moved ? 0 : replaced == ERROR_FILE_NOT_FOUND ? ::GetLastError() : replaced;
    if (exists_ && !oldAside)
      ::DeleteFileW(backup.c_str());
    if (moved) {
      temp_.clear();
      undo.name = nullptr;
    }
  });
  // Wine's ReplaceFileW, and the moves, leave the new file's own attributes: a hidden or system
  // file must stay one.
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD now = error == 0 && exists_ ? ::GetFileAttributesW(out.c_str()) : 0;
  if (error == 0 && exists_ && now != INVALID_FILE_ATTRIBUTES &&
      (now & kKept) != (attributes_ & kKept))
    ::SetFileAttributesW(out.c_str(), (now & ~kKept) | (attributes_ & kKept));
  return static_cast<int>(error);
}

TSpoolFile::~TSpoolFile() {
  if (fd_ >= 0)
    ::_close(fd_);
}

TWriteOutcome TSpoolFile::Append(std::string_view bytes) {
  using TStep = TWriteOutcome::TStep;
  if (fd_ < 0) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    std::wstring name(folder, length > 0 && length <= MAX_PATH ? length : 0);
    // Without its closing separator, as the folder is shown in messages.
    if (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/'))
      name.pop_back();
    if (name.empty())
      name = L".";
    directory_ = NarrowName(name);
    // Deleted by the system when its last handle goes, however the process ends.
    std::wstring made;
    const HANDLE file =
        WithFreeName(name + L"\\pathplot-check", made, false, [](const wchar_t* spool) {
          return ::CreateFileW(spool, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
        });
    if (file == INVALID_HANDLE_VALUE)
      return {static_cast<int>(::GetLastError()), TStep::CreateTemporary, directory_.c_str()};
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd_ < 0) {
      ::CloseHandle(file);
      return {ERROR_TOO_MANY_OPEN_FILES, TStep::CreateTemporary, directory_.c_str()};
    }
  }
  const int error = WriteAll(fd_, bytes);
  if (error == 0)
    size_ += bytes.size();
  return {error, TStep::WriteTemporary, directory_.c_str()};
}

TWriteOutcome TSpoolFile::Each(const std::function<int(std::string_view)>& take) const {
  using TStep = TWriteOutcome::TStep;
  // Read back in large chunks: a listing of millions of points must not cost a call per line.
  constexpr std::size_t kChunk = 1 << 16;
  const std::unique_ptr<char[]> chunk(fd_ >= 0 ? new (std::nothrow) char[kChunk] : nullptr);
  if (fd_ >= 0 && chunk == nullptr)
    return {ERROR_NOT_ENOUGH_MEMORY, TStep::ReadTemporary, directory_.c_str()};
  for (std::uint64_t at = 0; fd_ >= 0;) {
    TSystemError failed;
    const std::ptrdiff_t got = ReadSome(fd_, reinterpret_cast<unsigned char*>(chunk.get()), kChunk,
                                        static_cast<std::int64_t>(at), failed);
    if (got < 0)
      return {failed.code, TStep::ReadTemporary, directory_.c_str()};
    if (got == 0)
      break;
    if (const int error = take({chunk.get(), static_cast<std::size_t>(got)}); error != 0)
      return {error, TStep::Write, nullptr};
    at += static_cast<std::uint64_t>(got);
  }
  return {};
}

} // namespace pathplot
