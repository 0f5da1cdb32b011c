// The output unit on Windows: the careful write's steps under the plan of writer.h, the console
// undo, the standard streams and the spool's file. OUT is replaced whole or not at all: a
// temporary beside it, written and flushed, then put in its place by ReplaceFileW, which keeps the
// old file's security, attributes and streams, or by MoveFileExW with write-through. A file with
// several names is written in place, its old bytes kept and written back if the new ones cannot be
// written whole. Devices (NUL, CON, COM1) are written as they are, never replaced. Ctrl+C,
// Ctrl+Break and the console's close remove what is half-done, and the process ends at once with
// the status of an interrupted console program, STATUS_CONTROL_C_EXIT.
//
// The states of writer.h, here:
// - New, Replace: a temporary ".NAME.XXXXXX" beside OUT, open for writing and shared for deletion
//   only, its name in the undo state; the commit closes it and moves it in (New) or replaces OUT
//   with it, keeping OUT's hidden, system and unindexed attributes.
// - InPlace: OUT open, its old bytes kept; from the commit's first write the undo state holds
//   them, and a console event writes them back under the lock that each write holds.
// The spool is a temporary "pathplot-check.XXXXXX" in the user's temporary folder, deleted by the
// system when its handle closes.
#include "check/output.h"
#include "check/temporary_name.h"
#include "check/writer.h"

#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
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

// Writes `bytes` to `file` whole, a piece at a time: none, or the system's error.
TSystemError WriteHandle(HANDLE file, std::string_view bytes, TUndoable undoable = TUndoable::No) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kPiece));
    if (undoable == TUndoable::Yes)
      ::AcquireSRWLockExclusive(&undoLock);
    const bool written = ::WriteFile(file, bytes.data(), size, &wrote, nullptr) != 0;
    const TSystemError error = LastSystemError();
    if (undoable == TUndoable::Yes)
      ::ReleaseSRWLockExclusive(&undoLock);
    if (!written)
      return error;
    if (wrote == 0)
      return {ERROR_DISK_FULL}; // a write that takes nothing would take nothing again
    bytes.remove_prefix(wrote);
  }
  return {};
}

// Writes all of `text` to `file`, as WriteHandle writes bytes.
TSystemError WriteText(HANDLE file, const TOutputText& text, TUndoable undoable = TUndoable::No) {
  return ReasonOf(
      text.Each([&](std::string_view piece) { return WriteHandle(file, piece, undoable); }));
}

// Puts the old bytes of a file written in place back, and its old size: none or the error.
TSystemError WriteBack(HANDLE file, const char* bytes, std::size_t count, LONGLONG size) {
  LARGE_INTEGER start{}, end{};
  end.QuadPart = size;
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    return LastSystemError();
  for (std::size_t at = 0; at < count;) {
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes + at, static_cast<DWORD>(std::min(count - at, kPiece)), &wrote,
                     nullptr) ||
        wrote == 0)
      return LastSystemError();
    at += wrote;
  }
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
      !::FlushFileBuffers(file))
    return LastSystemError();
  return {};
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

// Makes a new file of a free name "PREFIX.XXXXXX" with `make`, which gives its handle or
// INVALID_HANDLE_VALUE; leaves the name in `name`. With `undo`, the name joins the undo state
// before the file exists, so that a console event never leaves it behind. The handle, or
// INVALID_HANDLE_VALUE with the reason in `error`: ERROR_FILE_EXISTS when every name tried was
// taken.
template <typename Make>
HANDLE WithTemporaryName(const std::wstring& prefix, std::wstring& name, bool undo, Make make,
                         TSystemError& error) {
  HANDLE file = INVALID_HANDLE_VALUE;
  WithFreeName(std::wstring_view(prefix), name, [&](const wchar_t* tried) {
    ChangeUndo([&](TUndoState& state) {
      file = make(tried);
      error = file != INVALID_HANDLE_VALUE ? TSystemError{} : LastSystemError();
      if (undo && file != INVALID_HANDLE_VALUE)
        state.name = &name;
    });
    return file != INVALID_HANDLE_VALUE      ? TNameTry::Made
           : error.code == ERROR_FILE_EXISTS ? TNameTry::Taken
                                             : TNameTry::Failed;
  });
  return file;
}

} // namespace

void EndOnInterruption() {
  // Without it an event that comes while the file is read meets Wine's own handler, which ends
  // the process with status 0, as if the run were done.
  ::SetConsoleCtrlHandler(UndoOnConsoleEvent, TRUE);
}

bool TakesCharacters(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(FileHandle(fd), &mode) != 0;
}

namespace {

// Writes UTF-8 text to a console as its characters: the console's code page, whatever it is,
// never sees the bytes. In pieces through a buffer on the stack, so that a failure's words come
// when the memory has run out too. None, or the system's error.
TSystemError WriteConsoleText(HANDLE console, std::string_view text) {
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
        return LastSystemError();
      if (wrote == 0)
        return IoError();
      at += static_cast<int>(wrote);
    }
    text.remove_prefix(take);
  }
  return {};
}

} // namespace

TSystemError WriteAll(int fd, std::string_view bytes) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE)
    return {ERROR_INVALID_HANDLE};
  // Files and pipes take the bytes as they are, the same as on Linux.
  DWORD mode = 0;
  return ::GetConsoleMode(file, &mode) ? WriteConsoleText(file, bytes) : WriteHandle(file, bytes);
}

class TOutputFile::TWriter::TSystem final : public TOutputFile::TWriter {
public:
  TSystem() = default;
  TSystem(const TSystem&) = delete;
  TSystem& operator=(const TSystem&) = delete;
  ~TSystem() override { Discard(); }

  // All open to the steps, TWriter's own members, which reach it through System().
  // None or the system's error.
  TSystemError StageInPlace(HANDLE old);
  TSystemError StageReplacement();

  bool exists_ = false;
  DWORD attributes_ = 0;               // OUT's, when it exists
  HANDLE file_ = INVALID_HANDLE_VALUE; // OUT written in place, or the temporary
  std::wstring temp_;                  // the temporary's name, empty while there is none
  std::optional<TUndoOnConsoleEvent> undo_;
};

std::unique_ptr<TOutputFile::TWriter> TOutputFile::TWriter::Make(const TCallerDescriptors&) {
  return std::make_unique<TSystem>();
}

TOutputFile::TWriter::TSystem& TOutputFile::TWriter::System() {
  return static_cast<TSystem&>(*this);
}

void TOutputFile::TWriter::Release() {
  TSystem& own = System();
  if (own.file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(own.file_);
  own.file_ = INVALID_HANDLE_VALUE;
  if (!own.temp_.empty())
    ChangeUndo([&](TUndoState& undo) {
      ::DeleteFileW(own.temp_.c_str());
      undo.name = nullptr;
    });
  own.temp_.clear();
  own.undo_.reset();
}

TSystemError TOutputFile::TWriter::StageOut() {
  TSystem& own = System();
  // The open for writing is the test the shell's `>` makes: who may not write OUT may not
  // replace it. A device is opened so too, and written at once: it is never replaced.
  const HANDLE old = ::CreateFileW(WidePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  own.exists_ = old != INVALID_HANDLE_VALUE;
  TSystemError error;
  const TSystemError opened = LastSystemError();
  if (!own.exists_ && opened.code != ERROR_FILE_NOT_FOUND) {
    // A missing folder is met where the temporary is made, and named there.
    error = opened.code == ERROR_PATH_NOT_FOUND ? own.StageReplacement() : opened;
  } else if (!own.exists_) {
    error = own.StageReplacement();
  } else if (::GetFileType(old) != FILE_TYPE_DISK) {
    error = WriteText(old, *bytes_);
    ::CloseHandle(old);
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    // A read-only file is not written, even where the system lets its owner open it for
    // writing (Wine, as root).
    error = !::GetFileInformationByHandle(old, &info) ? LastSystemError()
            : (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0
                ? TSystemError{ERROR_ACCESS_DENIED}
                : TSystemError{};
    own.attributes_ = info.dwFileAttributes;
    if (!error && info.nNumberOfLinks > 1)
      return own.StageInPlace(old);
    ::CloseHandle(old);
    if (!error)
      error = own.StageReplacement();
  }
  return error;
}

// Every name of the file must show the new bytes: it is written in place at the commit, its old
// bytes kept until the new ones are whole.
TSystemError TOutputFile::TWriter::TSystem::StageInPlace(HANDLE old) {
  file_ = old;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_, &size))
    return LastSystemError();
  if (const TSystemError error = KeepOldBytes(static_cast<std::uint64_t>(size.QuadPart)))
    return error;
  kind_ = TKind::InPlace;
  return {};
}

TSystemError TOutputFile::TWriter::ReadOld(char* into, std::size_t size, std::uint64_t,
                                           std::size_t& got) {
  TSystem& own = System();
  // Read on from where the last read ended: the file was opened at its start.
  DWORD read = 0;
  if (!::ReadFile(own.file_, into, static_cast<DWORD>(std::min(size, kPiece)), &read, nullptr))
    return LastSystemError();
  got = read;
  return {};
}

TSystemError TOutputFile::TWriter::TSystem::StageReplacement() {
  // The temporary ".NAME.XXXXXX" beside OUT, on the same volume, so that it can take OUT's place.
  const std::wstring out = WidePath(path_);
  const std::size_t start = out.find_last_of(L"\\/:") + 1;
  const std::wstring prefix = out.substr(0, start) + L'.' + out.substr(start);
  undo_.emplace();
  // Shared for deletion: a console event removes it by name while it is open.
  TSystemError error;
  file_ = WithTemporaryName(
      prefix, temp_, true,
      [](const wchar_t* name) {
        return ::CreateFileW(name, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      },
      error);
  if (file_ == INVALID_HANDLE_VALUE) {
    temp_.clear();
    return error;
  }
  kind_ = exists_ ? TKind::Replace : TKind::New;
  error = WriteText(file_, *bytes_);
  if (!error && !::FlushFileBuffers(file_))
    error = LastSystemError();
  return error;
}

// Nothing is there to replace: CommitReplacement moves the new file in (exists_ is false).
TSystemError TOutputFile::TWriter::CommitNew() {
  return CommitReplacement();
}

TSystemError TOutputFile::TWriter::CommitInPlace() {
  TSystem& own = System();
  own.undo_.emplace();
  // From the first write on, a console event writes the old bytes back before the process ends.
  ChangeUndo([&](TUndoState& undo) {
    undo.file = own.file_;
    undo.bytes = backup_.data();
    undo.count = backup_.size();
    undo.size = static_cast<LONGLONG>(backup_.size());
  });
  LARGE_INTEGER start{};
  TSystemError error = ::SetFilePointerEx(own.file_, start, nullptr, FILE_BEGIN)
                           ? WriteText(own.file_, *bytes_, TUndoable::Yes)
                           : LastSystemError();
  ChangeUndo([&](TUndoState& undo) {
    if (!error && (!::SetEndOfFile(own.file_) || !::FlushFileBuffers(own.file_)))
      error = LastSystemError();
    // Old, not neither: the old bytes go back.
    if (error)
      WriteBack(own.file_, backup_.data(), backup_.size(), static_cast<LONGLONG>(backup_.size()));
    undo.file = nullptr;
  });
  return error;
}

TSystemError TOutputFile::TWriter::CommitReplacement() {
  TSystem& own = System();
  // The temporary is renamed, so nobody may hold it open.
  ::CloseHandle(std::exchange(own.file_, INVALID_HANDLE_VALUE));
  const std::wstring out = Absolute(WidePath(path_)), temp = Absolute(own.temp_);
  // The old file steps aside under a name of ours, not one that the system would pick and might
  // leave behind, and goes once the new one is in place.
  const std::wstring backup = temp + L'~';
  constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  DWORD error = 0;
  ChangeUndo([&](TUndoState& undo) {
    bool moved = own.exists_ && ::ReplaceFileW(out.c_str(), temp.c_str(), backup.c_str(),
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    const DWORD replaced = moved || !own.exists_ ? ERROR_FILE_NOT_FOUND : ::GetLastError();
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
    if (own.exists_ && !oldAside)
      ::DeleteFileW(backup.c_str());
    if (moved) {
      own.temp_.clear();
      undo.name = nullptr;
    }
  });
  // Wine's ReplaceFileW, and the moves, leave the new file's own attributes: a hidden or system
  // file must stay one.
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD now = error == 0 && own.exists_ ? ::GetFileAttributesW(out.c_str()) : 0;
  if (error == 0 && own.exists_ && now != INVALID_FILE_ATTRIBUTES &&
      (now & kKept) != (own.attributes_ & kKept))
    ::SetFileAttributesW(out.c_str(), (now & ~kKept) | (own.attributes_ & kKept));
  return {static_cast<int>(error)};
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
    TSystemError error;
    const HANDLE file = WithTemporaryName(
        name + L"\\pathplot-check", made, false,
        [](const wchar_t* spool) {
          return ::CreateFileW(spool, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
        },
        error);
    if (file == INVALID_HANDLE_VALUE)
      return {error, TStep::CreateTemporary, directory_.c_str()};
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd_ < 0) {
      ::CloseHandle(file);
      return {{ERROR_TOO_MANY_OPEN_FILES}, TStep::CreateTemporary, directory_.c_str()};
    }
  }
  const TSystemError error = WriteAll(fd_, bytes);
  if (!error)
    size_ += bytes.size();
  return {error, TStep::WriteTemporary, directory_.c_str()};
}

} // namespace pathplot
