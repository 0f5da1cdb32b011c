// The careful write of OUT: the plan that every system follows (writer.cpp), over the steps that
// each system takes its own way (writer_posix.cpp, writer_windows.cpp).
//
// The life of a write, one at a time:
// - Done: nothing staged. Stage resolves OUT and ends in one of the other states, or back in Done
//   when OUT was written at once (a device, a stream, a descriptor the caller passed in) or could
//   not be written.
// - New, Replace: a temporary beside OUT holds the whole new text, on the disk; OUT is as it was.
//   Commit puts the temporary in OUT's place (New: where there was nothing).
// - InPlace: OUT's old bytes are kept in memory (the backup); OUT is as it was. Commit writes the
//   new bytes over the old ones, and writes the old ones back when the new ones do not go whole.
// Commit, a failed Stage, a new Stage and the writer's end all pass through Discard, which
// removes a temporary, releases what was reserved and forgets the backup: Done again.
#pragma once

#include "check/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pathplot {

class TOutputFile::TWriter {
public:
  // The system's own writer.
  static std::unique_ptr<TWriter> Make(const TCallerDescriptors& caller);

  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
  virtual ~TWriter() = default; // the system's own ends with a Discard

  TWriteOutcome Stage(const char* path, const TOutputText& text);
  TWriteOutcome Commit();

private:
  class TSystem; // the system's own steps and state

  enum class TKind { Done, New, Replace, InPlace };

  TWriter() = default;

  // The system's steps (writer_posix.cpp, writer_windows.cpp), each none or the system's error.
  // StageOut resolves OUT and writes it at once, or stages it: it sets kind_.
  TSystemError StageOut();
  TSystemError CommitNew();
  TSystemError CommitReplacement();
  TSystemError CommitInPlace();
  // What Discard undoes of the system's own.
  void Release();
  // Reads up to `size` of OUT's old bytes at `at` into `into`, the next after those read before:
  // `got` is 0 at the end.
  TSystemError ReadOld(char* into, std::size_t size, std::uint64_t at, std::size_t& got);
  // The system's state: every writer is the system's own.
  TSystem& System();

  void Discard();
  // Keeps OUT's `size` old bytes in backup_, fewer when it shrank meanwhile.
  TSystemError KeepOldBytes(std::uint64_t size);

  TKind kind_ = TKind::Done;
  const char* path_ = nullptr;
  const TOutputText* bytes_ = nullptr;
  std::string backup_; // the old bytes of a file written in place
};

// The reason of a text's write, for a step that gives only a reason: none when it was written; a
// failure that came with no reason is an I/O error, so that it is never taken for done.
TSystemError ReasonOf(const TWriteOutcome& written);

// Reads up to `size` bytes of the file `fd` at `at` into `into` (the spool's, and on POSIX
// systems OUT's old bytes): none with `got` (0 at the end), or the system's error.
TSystemError ReadAt(int fd, char* into, std::size_t size, std::uint64_t at, std::size_t& got);

} // namespace pathplot
