// Everything pathplot-check writes: OUT, replaced whole or not at all; the standard streams; the
// temporary file that holds a long listing. One outcome type, and one place that words a failure.
// POSIX (Linux) only.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>
#include <sys/stat.h>

namespace pathplot {

// What became of writing one of the command's files or streams: done, or the system's error
// number, the step that failed and the name it concerns.
struct TWriteOutcome {
  enum class TStep {
    Write,           // writing `Name` (OUT, or the standard output when null)
    CreateTemporary, // making a temporary file in the folder `Name`
    WriteTemporary,  // writing the temporary file in the folder `Name`
    ReadTemporary,   // reading it back
  };
  static constexpr int kNoReason = -1; // failed, and the system gave no reason
  int Error = 0;
  TStep Step = TStep::Write;
  const char* Name = nullptr; // must outlive the outcome's report

  bool Written() const { return Error == 0; }
};

// The one wording of a failed write, composed without new memory, so that it comes whole when the
// memory has run out too: "pathplot-check: NAME: REASON", or "pathplot-check: cannot write the
// output: REASON" for the standard output, or "pathplot-check: cannot create (write, read) a
// temporary file in FOLDER: REASON"; kNoReason leaves the reason out. With `out`, a second line
// "pathplot-check: cannot write OUT" follows.
void ReportWriteFailure(std::ostream& err, const TWriteOutcome& failed, const char* out = nullptr);

// Writes `name` to `err` as diagnostics show it, without new memory: as given, or, when it holds a
// control character, a byte that is not UTF-8 or a C1 control, quoted as the shell would take it
// back ('a'$'\n''b', ''$'\377').
void PutQuotedName(std::ostream& err, std::string_view name);

// Whether `name` is shown quoted.
bool NeedsQuotes(std::string_view name);

// The descriptors that the caller passed in: the ones open when the command started, before it
// opened any. A name such as /dev/fd/N, /proc/self/fd/N or a link to one of them reaches only
// these; a descriptor that the program opened itself is never OUT.
class TCallerDescriptors {
public:
  static TCallerDescriptors Taken();

  // The caller's descriptor that writes to the object `st`, which a name led to; -1 for none.
  // Devices other than terminals do not count: a name that leads to one opens it anew, as any
  // would. `preferred` wins among several.
  int Writer(const struct stat& st, int preferred) const;
  // Whether a descriptor that the program opened itself, and no one else, holds `st`.
  bool HeldByProgram(const struct stat& st) const;
  bool Contains(int fd) const;

private:
  std::vector<int> fds_;
};

// The caller's descriptor that `path` leads to, by the kernel's own resolution of the name, when
// it is one that writes; -1 otherwise (no such descriptor, or no such name).
int CallerDescriptor(const char* path, const TCallerDescriptors& caller);

// Whether `out` names the very file that `file` does (standard input's file for "-"). Only a
// regular file can be replaced; devices and streams are written, and reading one does not read
// what is written to another.
bool SameFileAsInput(const char* out, const std::string& file);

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

private:
  std::vector<int> installed_;
};

// One output file OUT, written in two steps: `Stage` does everything that can fail while OUT stays
// as it was, `Commit` puts the new bytes in place. Going away without a commit leaves OUT as it
// was and nothing behind. The kernel resolves OUT, as for the shell's `>`, with every protection
// it applies there (links and files planted in sticky folders among them); the program works on
// what the kernel gave.
//
// - A name that leads to a descriptor the caller passed in (/dev/stdout, /dev/fd/N, or a link to
//   one) is written to that descriptor, at its offset; one that leads to a descriptor that the
//   program opened itself is refused (EBADF). Anything else that is not a regular file (a device,
//   a FIFO) is opened as `>` opens it. Both are written in `Stage`.
// - A new file is written unnamed (O_TMPFILE) or as a hidden temporary ".NAME.XXXXXX" beside it,
//   made as `>` would make OUT (mode 0666 less the umask, the folder's default ACL), and linked in
//   at the commit. Without /proc, always the named temporary.
// - An existing regular file is replaced by a temporary renamed over it when nothing is lost by
//   that: the name is not a link, the file has one name, and its owner, group, mode and extended
//   attributes carry over (metadata that the file system cannot keep at all is skipped, as cp
//   does). Otherwise it is written in place, through the descriptor the kernel gave: its space is
//   reserved where the file system can, its old bytes are kept in memory and written back if the
//   new ones cannot be written whole, and a reservation that did not pay off is released. So are
//   a link (links stay), a file with several names, another user's file, a file in a folder the
//   user cannot write, a mount point, and a file that only /proc still names.
// - A file that the process may not open for writing is refused, as `>` refuses it.
// Terminating signals are never held: `TUndoOnSignal` cleans up and the process ends at once.
class TOutputFile {
public:
  explicit TOutputFile(const TCallerDescriptors& caller) : caller_(caller) {}
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  // `path` and `bytes` must stay as they are until the commit.
  TWriteOutcome Stage(const char* path, std::string_view bytes);
  TWriteOutcome Commit();

private:
  void Discard();
  // 0 or the system's error number.
  int StageNew();
  int StageExisting();
  bool StageReplacement();
  int StageInPlace();
  int OpenTemporary(mode_t mode);
  int CommitNew();
  int CommitReplacement();
  int CommitInPlace();
  int LinkTemporary();
  void DropTemporary();

  enum class TKind { Done, New, Replace, InPlace } kind_ = TKind::Done;
  const TCallerDescriptors& caller_;
  const char* path_ = nullptr;
  std::string_view bytes_;
  std::string directory_; // the folder of path_, "." for a bare name
  std::string temp_;      // the named temporary, empty while there is none
  std::string created_;   // a file made through a link for OUT, removed on failure
  int fd_ = -1;           // OUT as the kernel gave it
  int tempFd_ = -1;       // the temporary that replaces it
  bool readable_ = false;
  bool reserved_ = false;
  struct stat old_ {};
  std::string backup_; // the old bytes of a file written in place
  std::optional<TSizeLimitHold> sizeHold_;
  std::optional<TUndoOnSignal> undo_;
};

// Writes all of `bytes` to `fd`: 0, or the system's error number of the write that failed; a
// write that takes nothing is ENOSPC, for it would take nothing again.
int WriteAll(int fd, std::string_view bytes);

// A stream buffer that writes to a descriptor through WriteAll, from a buffer of its own: a write
// that takes nothing fails the stream instead of being tried again forever, and errno tells why.
class TDescriptorBuffer final : public std::streambuf {
public:
  explicit TDescriptorBuffer(int fd);
  ~TDescriptorBuffer() override;

protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
  bool Flush();

  int fd_;
  int error_ = 0;
  char buffer_[1 << 12]; // small: it sits on main's stack, which a memory limit may keep small
};

// The temporary file of a long listing, in $TMPDIR (or /tmp): unnamed, or named only for as long
// as it takes to remove the name, so that nothing outlives the process.
class TSpoolFile {
public:
  TSpoolFile() = default;
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;
  ~TSpoolFile();

  bool Open() const { return fd_ >= 0; }
  // Appends `bytes`, making the file first.
  TWriteOutcome Append(std::string_view bytes);
  // Writes the whole file to `out`: the failure of the stream, or of reading the file back.
  TWriteOutcome CopyTo(std::ostream& out) const;

private:
  int fd_ = -1;
  std::string directory_;
};

} // namespace pathplot
