// What the POSIX rooms of the careful write give each other: the signal undo (undo_posix.cpp),
// the metadata a replacement takes over (metadata_posix.cpp), descriptors and the files they
// hold (descriptors_posix.cpp), and the writer's own helpers (writer_posix.cpp) that the spool
// (spool_posix.cpp) uses too.
#pragma once

#include "check/temporary_name.h"
#include "system/system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace pathplot {

class TCallerDescriptors;

// Holds back, while it lives, a file size limit's SIGXFSZ: the write fails with EFBIG instead, as
// for any other error, and the held signal is dropped when the hold goes.
class TSizeLimitHold {
public:
  TSizeLimitHold();
  TSizeLimitHold(const TSizeLimitHold&) = delete;
  TSizeLimitHold& operator=(const TSizeLimitHold&) = delete;
  ~TSizeLimitHold();

private:
  sigset_t previous_;
};

// Undoes, when a terminating signal comes, what the one file being written has left half-done:
// removes a named temporary, writes the old bytes of a file written in place back, releases a
// reservation; then ends the process by the signal, as it would have without. Installed only over
// signals whose action is the default; the rest stay as they were.
class TUndoOnSignal {
public:
  TUndoOnSignal();
  TUndoOnSignal(const TUndoOnSignal&) = delete;
  TUndoOnSignal& operator=(const TUndoOnSignal&) = delete;
  ~TUndoOnSignal();

  // What to undo; each replaces what was set before. `name` empty: none.
  static void RemoveName(const char* name);
  static void Truncate(int fd, off_t size);
  static void WriteBack(const char* bytes, std::size_t size);
  static void Nothing();
  // The name to remove is gone, or is OUT's now: it stays.
  static void NameGone();

private:
  std::vector<int> installed_;
};

// The signals whose default action ends the process, which TUndoOnSignal handles.
sigset_t TerminatingSignals();

// Does `step` with the terminating signals blocked, so that it and what it tells TUndoOnSignal
// happen together for a signal: a few calls, never a wait.
template <typename Step> void WithSignalsHeld(Step step) {
  const sigset_t set = TerminatingSignals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &set, &previous);
  step();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Cuts the file `fd` back to `size`, when nothing more can be done if that fails too.
void Cut(int fd, off_t size);

// Gives the new file `to` the owner, group, extended attributes and mode of `old`, the file `from`.
// None or the system's error; EPERM when the owner or group cannot be kept, for then the file is
// better written in place.
TSystemError CopyMetadata(int from, const struct stat& old, int to);

// The descriptor number that a name such as /dev/fd/N or /dev/stdout spells out; -1 for none.
int SpelledDescriptor(std::string_view path);
bool SameObject(const struct stat& a, const struct stat& b);
// The caller's descriptor that writes to the object `st`, which a name led to; -1 for none.
// Devices other than terminals do not count: a name that leads to one opens it anew, as any
// would. `preferred` wins among several.
int Writer(const TCallerDescriptors& caller, const struct stat& st, int preferred);
// Whether a descriptor that the program opened itself, and no one else, holds `st`.
bool HeldByProgram(const TCallerDescriptors& caller, const struct stat& st);

std::string Folder(std::string_view path);
// Whether the process reaches its own descriptors by name, as the unnamed temporary's link needs.
bool ProcMounted();
// Asks the disk to take what was written to `fd` since `asked`, once that is a long stretch, so
// that a sync later finds little left to wait for; `asked` becomes `written` then. A hint: where
// the system does not take it, the sync does all the work.
void SendOn(int fd, std::uint64_t written, std::uint64_t& asked);

// Makes a file of a free name ".NAME.XXXXXX" beside `path` with `make`, which makes a file of the
// name it is given and gives a descriptor, or 0 for a link, or -1 with errno; leaves the name in
// `temp`, and in TUndoOnSignal's care before the file exists, so that a signal never leaves it
// behind. What `make` gave, or -1 with the reason in `error` when it fails: EEXIST when every name
// tried was taken.
template <typename Make>
int WithTemporaryName(std::string_view path, std::string& temp, Make make, TSystemError& error) {
  // The dot and the suffix must still fit in the longest name a folder takes.
  const std::string prefix = TemporaryPrefix(path, "/", NAME_MAX - 8);
  if (prefix.size() + 7 > PATH_MAX) {
    error = {ENAMETOOLONG};
    return -1;
  }
  int made = -1;
  WithFreeName(std::string_view(prefix), temp, [&](const char* name) {
    WithSignalsHeld([&] {
      made = make(name);
      error = made >= 0 ? TSystemError{} : LastSystemError();
      if (made >= 0)
        TUndoOnSignal::RemoveName(name);
    });
    return made >= 0 ? TNameTry::Made : error.code == EEXIST ? TNameTry::Taken : TNameTry::Failed;
  });
  return made;
}

} // namespace pathplot
