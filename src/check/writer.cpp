// The careful write's plan, the same on every system (its states are told in writer.h), and the
// reading back of the spool, a long listing's temporary file.
#include "check/writer.h"

#include "system/system.h"

#include <algorithm>
#include <new>

namespace pathplot {

TOutputFile::TOutputFile(const TCallerDescriptors& caller) : writer_(TWriter::Make(caller)) {}

TOutputFile::~TOutputFile() = default;

TWriteOutcome TOutputFile::Stage(const char* path, const TOutputText& text) {
  return writer_->Stage(path, text);
}

TWriteOutcome TOutputFile::Commit() {
  return writer_->Commit();
}

TWriteOutcome TOutputFile::TWriter::Stage(const char* path, const TOutputText& text) {
  Discard();
  path_ = path;
  bytes_ = &text;
  const TSystemError error = StageOut();
  if (error)
    Discard();
  return {error, TWriteOutcome::TStep::Write, path_};
}

TWriteOutcome TOutputFile::TWriter::Commit() {
  TSystemError error;
  if (kind_ == TKind::New)
    error = CommitNew();
  else if (kind_ == TKind::Replace)
    error = CommitReplacement();
  else if (kind_ == TKind::InPlace)
    error = CommitInPlace();
  Discard();
  return {error, TWriteOutcome::TStep::Write, path_};
}

void TOutputFile::TWriter::Discard() {
  Release();
  kind_ = TKind::Done;
  backup_.clear();
}

TSystemError TOutputFile::TWriter::KeepOldBytes(std::uint64_t size) {
  try {
    backup_.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return NoMemoryError();
  }
  for (std::size_t at = 0; at < backup_.size();) {
    std::size_t got = 0;
    if (const TSystemError error = ReadOld(backup_.data() + at, backup_.size() - at, at, got))
      return error;
    if (got == 0) {
      backup_.resize(at); // it shrank meanwhile
      break;
    }
    at += got;
  }
  return {};
}

TSystemError ReasonOf(const TWriteOutcome& written) {
  return written.Written() || written.Error ? written.Error : IoError();
}

TSystemError ReadAt(int fd, char* into, std::size_t size, std::uint64_t at, std::size_t& got) {
  TSystemError failed;
  const std::ptrdiff_t n = ReadSome(fd, reinterpret_cast<unsigned char*>(into), size,
                                    static_cast<std::int64_t>(at), failed);
  if (n < 0)
    return failed;
  got = static_cast<std::size_t>(n);
  return {};
}

TWriteOutcome TSpoolFile::Each(const std::function<TWriteOutcome(std::string_view)>& take) const {
  using TStep = TWriteOutcome::TStep;
  // Read back in large chunks: a listing of millions of points must not cost a call per line.
  // The chunk is not on the stack, which a limit on the address space may keep from growing.
  constexpr std::size_t kChunk = 1 << 16;
  const std::unique_ptr<char[]> chunk(fd_ >= 0 ? new (std::nothrow) char[kChunk] : nullptr);
  if (fd_ >= 0 && chunk == nullptr)
    return {NoMemoryError(), TStep::ReadTemporary, directory_.c_str()};
  // Only its own bytes: as OUT's new file it may have grown beyond them.
  for (std::uint64_t at = 0; fd_ >= 0 && at < size_;) {
    std::size_t got = 0;
    const TSystemError error =
        ReadAt(fd_, chunk.get(),
               static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - at)), at, got);
    if (error)
      return {error, TStep::ReadTemporary, directory_.c_str()};
    if (got == 0)
      break;
    if (const TWriteOutcome taken = take({chunk.get(), got}); !taken.Written())
      return taken;
    at += got;
  }
  return {};
}

} // namespace pathplot
