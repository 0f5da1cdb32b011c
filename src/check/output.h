// Everything pathplot-check writes: OUT, replaced whole or not at all; the standard streams; the
// temporary file that holds a long listing. One outcome type, returned up to where it is reported,
// and one place that words a failure. The system's reasons are TSystemError's.
#pragma once

#include "system/system.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace pathplot {

// What became of writing one of the command's files or streams: done, or the step that failed,
// the name it concerns and the system's reason, where it gave one.
struct TWriteOutcome {
  enum class TStep {
    Write,           // writing `Name` (OUT, or the standard output when null)
    CreateTemporary, // making a temporary file in the folder `Name`
    WriteTemporary,  // writing the temporary file in the folder `Name`
    ReadTemporary,   // reading it back
  };

  // Written.
  TWriteOutcome() = default;
  // Failed at `step` for `error`; written when the system's error is none, as a step that went
  // well gives it.
  TWriteOutcome(TSystemError error, TStep step = TStep::Write, const char* name = nullptr)
      : Error(error), Step(step), Name(name), failed_(static_cast<bool>(error)) {}
  // Failed at `step`, and the system gave no reason.
  static TWriteOutcome WithoutReason(TStep step, const char* name) {
    TWriteOutcome failed({}, step, name);
    failed.failed_ = true;
    return failed;
  }

  bool Written() const { return !failed_; }

  TSystemError Error; // none when written, or when the system gave no reason
  TStep Step = TStep::Write;
  const char* Name = nullptr; // must outlive the outcome's report

private:
  bool failed_ = false;
};

// The one wording of a failed write, one line composed without new memory, so that it comes whole
// when the memory has run out too: "pathplot-check: NAME: REASON", or "pathplot-check: cannot
// write the output: REASON" for the standard output, or "pathplot-check: cannot create (write,
// read back) a temporary file in FOLDER: REASON", after "cannot write OUT: " when the temporary
// was on its way to the file `out`; without the system's reason ": REASON" is left out, and a
// named file is then "pathplot-check: cannot write NAME".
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

  bool Contains(int fd) const;
  const std::vector<int>& Descriptors() const { return fds_; }

private:
  std::vector<int> fds_; // ascending
};

// The caller's descriptor that `path` leads to, by the system's own resolution of the name, when
// it is one that writes; -1 otherwise (no such descriptor, or no such name).
int CallerDescriptor(const char* path, const TCallerDescriptors& caller);

// Whether `out` names the very file that `file` does (standard input's file for "-"). Only a
// regular file can be replaced; devices and streams are written, and reading one does not read
// what is written to another.
bool SameFileAsInput(const char* out, const std::string& file);

class TSpoolFile;

// The text of an output, made while the input is read and written only once the whole input has
// read well: kept in memory, and past `memory` bytes a piece in temporary files (TSpoolFile), so
// that an output of any size takes the same memory. Texts made apart join in order (Splice). A
// temporary file that cannot be made or written fails the text: it keeps that first failure, with
// the name of its folder, and takes nothing more.
class TOutputText {
public:
  static constexpr std::size_t kMemory = 1 << 20;

  explicit TOutputText(std::size_t memory = kMemory);
  // `bytes` in memory, whatever their size.
  explicit TOutputText(std::string bytes);
  TOutputText(TOutputText&&) noexcept;
  TOutputText& operator=(TOutputText&&) noexcept;
  ~TOutputText();

  // Appends `bytes`, unless the text has failed.
  void Append(std::string_view bytes);
  // Makes the temporary file now, on the calling thread, rather than at the first append past the
  // memory.
  void MakeTemporary();
  bool Failed() const { return !failure_.Written(); }
  // The first failure, naming what it names for as long as the text lives; Written() for none.
  TWriteOutcome Failure() const;
  // Fails with the failure of `other`, unless this text has failed already.
  void TakeFailure(const TOutputText& other);
  // The text is meant for the file `out`, which must outlive it: its first temporary file may be
  // made beside OUT (TSpoolFile::Beside), to become OUT's new file without being copied.
  void SpoolBeside(const char* out) { beside_ = out; }
  // The temporary file that holds the start of the text, made beside OUT; null for none.
  const TSpoolFile* LeadingSpool() const;
  // Appends the whole of `later`, which is left empty; its failure, if this text has none.
  void Splice(TOutputText& later);
  std::uint64_t Size() const;
  // Gives the text to `take` in order, a piece at a time: the failure of reading a temporary back,
  // or the first failure that `take` gives.
  TWriteOutcome Each(const std::function<TWriteOutcome(std::string_view)>& take) const;
  // The same for the text after what LeadingSpool() holds.
  TWriteOutcome
  EachAfterLeadingSpool(const std::function<TWriteOutcome(std::string_view)>& take) const;
  TWriteOutcome WriteTo(std::ostream& out) const;

private:
  // Bytes in a temporary file, then bytes in memory.
  struct TPiece {
    std::unique_ptr<TSpoolFile> spool;
    std::uint64_t spooled = 0;
    std::string memory;
  };
  TPiece& Last();
  // Keeps `failed` as the text's failure, unless it has one.
  void Fail(const TWriteOutcome& failed);
  TWriteOutcome Each(const std::function<TWriteOutcome(std::string_view)>& take,
                     bool leading) const;

  std::size_t memory_;
  const char* beside_ = nullptr;
  std::vector<TPiece> pieces_;
  TWriteOutcome failure_;
  std::string failedIn_; // its name: the temporary file, and the text with it, may go before it
};

// One output file OUT, written in two steps: `Stage` does everything that can fail while OUT stays
// as it was, `Commit` puts the new bytes in place. Going away without a commit leaves OUT as it
// was and nothing behind. The system resolves OUT, as for the shell's `>`, with every protection
// it applies there; the program works on what the system gave.
//
// - A name that leads to a descriptor the caller passed in is written to that descriptor, at its
//   offset; one that leads to a descriptor that the program opened itself is refused. Anything
//   else that is not a regular file (a device, a FIFO) is opened as `>` opens it. Both are
//   written in `Stage`.
// - A new file, or an existing one whose replacement loses nothing, is written to a temporary
//   beside it that takes its place at the commit.
// - Otherwise (a link, a file with several names, one whose owner or metadata would not carry
//   over, a folder the user cannot write) it is written in place: its old bytes are kept and
//   written back if the new ones cannot be written whole.
// - A file that the process may not open for writing is refused, as `>` refuses it.
// A terminating signal or console event removes what is half-done and ends the process at once.
// The plan is writer.h's; how each system does it is told in writer_posix.cpp and
// writer_windows.cpp.
class TOutputFile {
public:
  explicit TOutputFile(const TCallerDescriptors& caller);
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  // `path` and `text` must stay as they are until the commit.
  TWriteOutcome Stage(const char* path, const TOutputText& text);
  // The same for bytes in memory, which are copied.
  TWriteOutcome Stage(const char* path, std::string_view bytes);
  TWriteOutcome Commit();

private:
  class TWriter; // the system's own
  std::unique_ptr<TWriter> writer_;
  std::unique_ptr<TOutputText> bytes_; // what the second Stage copied
};

// From here to the end of the run, an interruption (a terminating signal; the console's Ctrl+C,
// Ctrl+Break or close) ends the process at once as an interrupted one, at any moment, after
// TOutputFile has undone what it left half-done. A caller that chose to ignore it keeps that.
void EndOnInterruption();

// Writes all of `bytes` to `fd`: none, or the system's error of the write that failed; a write
// that takes nothing fails as a full disk, for it would take nothing again.
TSystemError WriteAll(int fd, std::string_view bytes);

// Whether `fd` takes characters rather than bytes: a Windows console, to which WriteAll writes the
// UTF-8 text as the characters it encodes, whatever the console's code page. A character must
// then reach it whole, in one write.
bool TakesCharacters(int fd);

// The length of the longest start of `bytes` that ends no UTF-8 sequence midway.
std::size_t WholeCharacters(std::string_view bytes);

// A stream buffer that writes to a descriptor through WriteAll, from a buffer of its own: a write
// that takes nothing fails the stream instead of being tried again forever, and Error() tells why.
// To a descriptor that takes characters it keeps the bytes of a character back until it is whole.
class TDescriptorBuffer final : public std::streambuf {
public:
  explicit TDescriptorBuffer(int fd);
  ~TDescriptorBuffer() override;

  // The system's error of the write that failed, none while none has.
  TSystemError Error() const { return error_; }

protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
  // Writes what is buffered; `whole`: also the start of a character whose end has not come.
  bool Flush(bool whole = false);

  int fd_;
  bool characters_;
  TSystemError error_;
  char buffer_[1 << 12]; // small: it sits on main's stack, which a memory limit may keep small
};

// The failure of writing to `out`, a write of no name: for the error of the descriptor that it
// writes to through a TDescriptorBuffer, or without a reason for a stream of any other kind, or
// one that gave none.
TWriteOutcome StreamFailure(const std::ostream& out);

// The temporary file of a long listing, in $TMPDIR or /tmp (the user's temporary folder on
// Windows), that nothing outlives the process: unnamed, or named only for as long as it takes to
// remove the name (deleted when its handle closes, on Windows).
class TSpoolFile {
public:
  TSpoolFile() = default;
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;
  ~TSpoolFile();

  bool Open() const { return fd_ >= 0; }
  // Makes the file, where the system can, in the folder of the file `out` rather than the
  // temporary folder, unnamed and on OUT's file system, and sends its bytes on to the disk as they
  // come: OUT's new file can then be this one. Before the first append; `out` must outlive it.
  void Beside(const char* out) { beside_ = out; }
  // Whether the file was made beside OUT; its descriptor, and the bytes appended to it.
  bool MadeBeside() const { return madeBeside_; }
  int Descriptor() const { return fd_; }
  const std::string& Directory() const { return directory_; }
  std::uint64_t Size() const { return size_; }
  // Appends `bytes`, making the file first.
  TWriteOutcome Append(std::string_view bytes);
  // Gives the whole file to `take` a large chunk at a time: the failure of reading it back, or
  // the first failure that `take` gives.
  TWriteOutcome Each(const std::function<TWriteOutcome(std::string_view)>& take) const;
  // Writes the whole file to `out`: the failure of the stream, or of reading the file back.
  TWriteOutcome CopyTo(std::ostream& out) const;

private:
  int fd_ = -1;
  std::string directory_;
  const char* beside_ = nullptr;
  bool madeBeside_ = false;
  std::uint64_t size_ = 0;   // appended; the file may grow beyond, as OUT's new file
  std::uint64_t synced_ = 0; // sent on to the disk, beside OUT
};

} // namespace pathplot
