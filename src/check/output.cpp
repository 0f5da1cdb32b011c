// The output unit's logic that is the same on every system: the wording of failures, the quoting
// of names, the streams' buffers. The system calls are in the *_posix.cpp and *_windows.cpp files.
#include "check/output.h"

#include "system/system.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

namespace pathplot {

namespace {

// "\xNN"-free shell quoting of one byte as $'...' shows it.
void PutEscaped(std::ostream& err, unsigned char byte) {
  constexpr std::string_view kNamed = "\aa\bb\tt\nn\vv\ff\rr";
  const std::size_t at = kNamed.find(static_cast<char>(byte));
  err.put('\\');
  if (byte != 0 && at != std::string_view::npos && at % 2 == 0) {
    err.put(kNamed[at + 1]);
    return;
  }
  err.put(static_cast<char>('0' + (byte >> 6)));
  err.put(static_cast<char>('0' + ((byte >> 3) & 7)));
  err.put(static_cast<char>('0' + (byte & 7)));
}

// The length of the valid UTF-8 character that starts `s`, not a C1 control; 0 when there is
// none there.
std::size_t PrintableUtf8(std::string_view s) {
  const auto [code, length] = DecodeUtf8(s);
  return IsSurrogate(code) || (code >= 0x80 && code <= 0x9f) ? 0 : length;
}

// Calls `plain(n)` for each run of n bytes shown as they are and `escaped(byte)` for each byte
// that must be escaped.
template <typename Plain, typename Escaped>
void ScanName(std::string_view name, Plain plain, Escaped escaped) {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      plain(1);
      ++i;
    } else if (const std::size_t n = byte >= 0x80 ? PrintableUtf8(name.substr(i)) : 0; n > 0) {
      plain(n);
      i += n;
    } else {
      escaped(byte);
      ++i;
    }
  }
}

} // namespace

bool NeedsQuotes(std::string_view name) {
  bool needs = false;
  ScanName(
      name, [](std::size_t) {}, [&](unsigned char) { needs = true; });
  return needs;
}

void PutQuotedName(std::ostream& err, std::string_view name) {
  if (!NeedsQuotes(name)) {
    err.write(name.data(), static_cast<std::streamsize>(name.size()));
    return;
  }
  // The shell's own quoting, as the GNU tools show such names: 'a'$'\n''b' is a, a line end, b.
  err.put('\'');
  bool escaping = false; // inside $'...'
  std::size_t at = 0;
  ScanName(
      name,
      [&](std::size_t n) {
        for (const char c : name.substr(at, n)) {
          if (c == '\'') {
            err << "'\\''"; // closes either quoting, a quote, and opens plain quoting
          } else {
            if (escaping)
              err << "''";
            err.put(c);
          }
          escaping = false;
        }
        at += n;
      },
      [&](unsigned char byte) {
        if (!escaping)
          err << "'$'";
        escaping = true;
        PutEscaped(err, byte);
        ++at;
      });
  err.put('\'');
}

void ReportWriteFailure(std::ostream& err, const TWriteOutcome& failed, const char* out) {
  using TStep = TWriteOutcome::TStep;
  err << "pathplot-check: ";
  switch (failed.Step) {
  case TStep::Write:
    if (failed.Name == nullptr) {
      err << "cannot write the output";
    } else {
      // Without the system's words, the name alone would not say what failed.
      if (!failed.Error)
        err << "cannot write ";
      PutQuotedName(err, failed.Name);
    }
    break;
  case TStep::CreateTemporary:
  case TStep::WriteTemporary:
  case TStep::ReadTemporary:
    if (out != nullptr) {
      err << "cannot write ";
      PutQuotedName(err, out);
      err << ": ";
    }
    err << (failed.Step == TStep::CreateTemporary  ? "cannot create a temporary file in "
            : failed.Step == TStep::WriteTemporary ? "cannot write a temporary file in "
                                                   : "cannot read back a temporary file in ");
    PutQuotedName(err, failed.Name != nullptr ? failed.Name : "");
    break;
  }
  if (failed.Error) {
    err << ": ";
    PutSystemErrorText(err, failed.Error);
  }
  err << '\n';
  err.flush();
}

bool TCallerDescriptors::Contains(int fd) const {
  return std::binary_search(fds_.begin(), fds_.end(), fd);
}

std::size_t WholeCharacters(std::string_view bytes) {
  // The last byte that begins a sequence, among the last four.
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80)
      continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

TDescriptorBuffer::TDescriptorBuffer(int fd) : fd_(fd), characters_(TakesCharacters(fd)) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

TDescriptorBuffer::~TDescriptorBuffer() {
  Flush(true);
}

bool TDescriptorBuffer::Flush(bool whole) {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  const std::size_t ready = characters_ && !whole ? WholeCharacters({buffer_, n}) : n;
  setp(buffer_, buffer_ + sizeof buffer_);
  if (!error_ && ready > 0)
    error_ = WriteAll(fd_, {buffer_, ready});
  // The start of a character stays, for the rest of it to follow.
  std::memmove(buffer_, buffer_ + ready, n - ready);
  pbump(static_cast<int>(n - ready));
  return !error_;
}

TDescriptorBuffer::int_type TDescriptorBuffer::overflow(int_type c) {
  if (!Flush())
    return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof()))
    sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

int TDescriptorBuffer::sync() {
  return Flush() ? 0 : -1;
}

std::streamsize TDescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  // Characters pass the buffer, which keeps a character's start back.
  if (characters_)
    return std::streambuf::xsputn(s, n);
  if (n < epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Large pieces go straight through, after what is buffered.
  if (!Flush())
    return 0;
  error_ = WriteAll(fd_, {s, static_cast<std::size_t>(n)});
  return !error_ ? n : 0;
}

TWriteOutcome StreamFailure(const std::ostream& out) {
  const auto* buffer = dynamic_cast<const TDescriptorBuffer*>(out.rdbuf());
  if (buffer != nullptr && buffer->Error())
    return buffer->Error();
  return TWriteOutcome::WithoutReason(TWriteOutcome::TStep::Write, nullptr);
}

namespace {

// Writes `chunk` to `out`: written, or why not.
TWriteOutcome PutChunk(std::ostream& out, std::string_view chunk) {
  if (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
    return {};
  return StreamFailure(out);
}

} // namespace

TWriteOutcome TSpoolFile::CopyTo(std::ostream& out) const {
  return Each([&out](std::string_view chunk) { return PutChunk(out, chunk); });
}

TOutputText::TOutputText(std::size_t memory) : memory_(memory) {}

TOutputText::TOutputText(std::string bytes) : memory_(SIZE_MAX) {
  pieces_.emplace_back().memory = std::move(bytes);
}

TOutputText::TOutputText(TOutputText&&) noexcept = default;
TOutputText& TOutputText::operator=(TOutputText&&) noexcept = default;
TOutputText::~TOutputText() = default;

TOutputText::TPiece& TOutputText::Last() {
  if (pieces_.empty())
    pieces_.emplace_back();
  return pieces_.back();
}

void TOutputText::Fail(const TWriteOutcome& failed) {
  if (Failed() || failed.Written())
    return;
  failedIn_ = failed.Name != nullptr ? failed.Name : "";
  failure_ = failed;
}

TWriteOutcome TOutputText::Failure() const {
  TWriteOutcome failed = failure_;
  if (Failed())
    failed.Name = failedIn_.c_str();
  return failed;
}

void TOutputText::TakeFailure(const TOutputText& other) {
  Fail(other.Failure());
}

void TOutputText::MakeTemporary() {
  if (Failed())
    return;
  TPiece& last = Last();
  if (last.spool == nullptr)
    last.spool = std::make_unique<TSpoolFile>();
  Fail(last.spool->Append({}));
}

void TOutputText::Append(std::string_view bytes) {
  if (Failed())
    return;
  TPiece& last = Last();
  if (last.memory.size() + bytes.size() < memory_) {
    last.memory.append(bytes);
    return;
  }
  // Past the memory: what is held and the new bytes go to the temporary together.
  if (last.spool == nullptr) {
    last.spool = std::make_unique<TSpoolFile>();
    if (pieces_.size() == 1)
      last.spool->Beside(beside_);
  }
  TWriteOutcome spooled{};
  if (!last.memory.empty())
    spooled = last.spool->Append(last.memory);
  if (spooled.Written())
    spooled = last.spool->Append(bytes);
  if (!spooled.Written()) {
    Fail(spooled);
    return;
  }
  last.spooled += last.memory.size() + bytes.size();
  last.memory.clear();
}

void TOutputText::Splice(TOutputText& later) {
  TakeFailure(later);
  for (TPiece& piece : later.pieces_)
    pieces_.push_back(std::move(piece));
  later.pieces_.clear();
}

std::uint64_t TOutputText::Size() const {
  std::uint64_t size = 0;
  for (const TPiece& piece : pieces_)
    size += piece.spooled + piece.memory.size();
  return size;
}

const TSpoolFile* TOutputText::LeadingSpool() const {
  if (pieces_.empty() || pieces_[0].spool == nullptr || !pieces_[0].spool->MadeBeside())
    return nullptr;
  return pieces_[0].spool.get();
}

TWriteOutcome TOutputText::Each(const std::function<TWriteOutcome(std::string_view)>& take) const {
  return Each(take, true);
}

TWriteOutcome TOutputText::EachAfterLeadingSpool(
    const std::function<TWriteOutcome(std::string_view)>& take) const {
  return Each(take, LeadingSpool() == nullptr);
}

TWriteOutcome TOutputText::Each(const std::function<TWriteOutcome(std::string_view)>& take,
                                bool leading) const {
  for (const TPiece& piece : pieces_) {
    const bool skip = !leading && &piece == &pieces_[0];
    if (piece.spool != nullptr && !skip) {
      if (const TWriteOutcome spooled = piece.spool->Each(take); !spooled.Written())
        return spooled;
    }
    if (!piece.memory.empty()) {
      if (const TWriteOutcome taken = take(piece.memory); !taken.Written())
        return taken;
    }
  }
  return {};
}

TWriteOutcome TOutputText::WriteTo(std::ostream& out) const {
  return Each([&out](std::string_view chunk) { return PutChunk(out, chunk); });
}

TWriteOutcome TOutputFile::Stage(const char* path, std::string_view bytes) {
  bytes_ = std::make_unique<TOutputText>(std::string(bytes));
  return Stage(path, *bytes_);
}

} // namespace pathplot
