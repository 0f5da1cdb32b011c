// pathplot-check's output file, written so that a file is replaced whole or not at all. POSIX
// (Linux) only.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace pathplot {

// What became of a step of the write: done, or the system's error number. `Directory` names the
// folder when the error is that no temporary file could be made in it.
struct TWriteOutcome {
  int Error = 0;
  std::string Directory;

  bool Written() const { return Error == 0; }
};

// Holds back, while it lives, a file size limit's SIGXFSZ (the write fails with EFBIG instead) and,
// when asked, every signal that would end the process by default and was not ignored at start.
// When it goes, a held SIGXFSZ is dropped and any other held signal ends the process by its own
// default action, as it would have without the hold.
class TSignalHold {
public:
  explicit TSignalHold(bool terminating);
  TSignalHold(const TSignalHold&) = delete;
  TSignalHold& operator=(const TSignalHold&) = delete;
  ~TSignalHold();

  // Whether a held terminating signal has arrived.
  bool Pending() const;

private:
  sigset_t held_;
  sigset_t previous_;
};

// One output file OUT, written in two steps: `Stage` does everything that can fail while OUT stays
// as it was, `Commit` puts the new bytes in place. Going away without a commit leaves OUT as it
// was and nothing behind.
//
// - A name that leads to a descriptor the process holds (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
//   or a link to one) is written to that descriptor, and anything else that is not a regular file
//   (a device, a FIFO) is opened and written; both at once, in `Stage`.
// - A regular file with more than one name is written in place, its space reserved first, so that
//   every name shows the new bytes.
// - Any other regular file, or a new one, is written unnamed (O_TMPFILE) or as a hidden temporary
//   ".NAME.XXXXXX" of mode 0600 beside it, synced, and then linked or renamed into place. A
//   replaced file keeps its owner and group where the system permits, its mode with the
//   setuid/setgid/sticky bits, and its extended attributes, ACLs included.
// - Symbolic links stay: the file a link leads to is the one written, created if missing.
// - An existing OUT that the process may not open for writing is refused (EACCES), as the shell's
//   `>` would refuse it.
// While a named temporary exists, the terminating signals are held; one that arrives ends the
// process after the temporary is gone.
class TOutputFile {
public:
  TOutputFile() = default;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  // `bytes` must stay as they are until the commit.
  TWriteOutcome Stage(const char* path, std::string_view bytes);
  TWriteOutcome Commit();

private:
  void Discard();
  // The steps of `Stage` for a file written in place and for one replaced (`old` is read only when
  // the file exists), and of `Commit` for each; 0 or the system's error number where an int.
  int StageInPlace(const std::string& path, std::string_view bytes);
  TWriteOutcome StageReplacement(const std::string& path, const struct stat& old,
                                 std::string_view bytes);
  int OpenTemporary();
  int CommitInPlace();
  TWriteOutcome CommitReplacement();
  // Holds the terminating signals too, from here until the file is done.
  void HoldTerminating();

  enum class TKind { Done, Replace, InPlace } kind_ = TKind::Done;
  std::string path_;      // the file to replace, its links followed
  std::string temp_;      // the named temporary, empty while there is none
  std::string directory_; // the folder of path_, "." for a bare name
  int fd_ = -1;
  bool exists_ = false;
  std::string_view bytes_;
  std::optional<TSignalHold> hold_;
};

// Which descriptor `path` leads to when it names one that the process holds: /dev/stdout,
// /dev/fd/N, /proc/self/fd/N or a link to one of them; -1 for any other name.
int HeldDescriptor(const char* path);

// Writes all of `bytes` to `fd`: 0, or the system's error number of the write that failed (ENOSPC
// for a write that took nothing).
int WriteAll(int fd, std::string_view bytes);

} // namespace pathplot
