#include "coordinates/chunks.h"

#include "coordinates/steps.h"
#include "failures/failures.h"
#include "system/system.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace pathplot {

namespace {

// Below this many bytes a part is not worth a thread.
constexpr std::int64_t kLeastPart = 1 << 20;
// How far past an even share of the file a part's start is looked for. A line end is almost always
// that near; where none is, the part before simply reads on through the share, and no byte is read
// twice for want of a start.
constexpr std::size_t kStartSearch = std::size_t{64} * 1024;

// What reading one part came to. Its line numbers and positions count from its start.
struct TPartRead {
  TPointSink* sink = nullptr;
  std::size_t made = 0;     // the call of newPart that made the sink
  std::int64_t start = 0;   // where it began
  std::int64_t stop = 0;    // where it stopped: a line start at or behind the next part's start
  std::int64_t reached = 0; // behind the last byte it read from the file
  std::int64_t lines = 0;   // line ends passed
  bool read = false;        // it came to its stop, its end or its failure, without being abandoned
  bool ended = false;       // the data ended in it, or its sink stopped
  std::exception_ptr failure;
  TFilePosition failureAt;
  int error = 0;
  TWrap wrap; // the part's first wrap-around
};

// Reads the lines that begin in [start, limit), as if a line began at `start`; gives up early, as
// an unread part, once `abandon` is set.
void ReadPart(int fd, std::int64_t start, std::int64_t limit, std::size_t blockSize,
              const std::atomic<bool>* abandon, TPartRead& part) {
  part.start = start;
  TInputFile in(blockSize);
  in.abandon = abandon;
  try {
    OpenInputAt(in, fd, start);
    part.ended = ReadPathUntil(in, *part.sink, limit);
    part.stop = in.Offset();
    part.lines = in.line - 1;
  } catch (...) {
    part.failure = std::current_exception();
    part.failureAt = in.failure;
    part.error = in.error;
  }
  part.wrap = in.wrap;
  part.reached = in.base + static_cast<std::int64_t>(in.count);
  part.read = !in.Abandoned();
}

// Where the parts of [from, size) begin: `from`, then behind the first line end within
// kStartSearch bytes of each further even share; increasing.
std::vector<std::int64_t> PartStarts(int fd, std::int64_t from, std::int64_t size,
                                     std::size_t threads) {
  std::vector<std::int64_t> starts{from};
  std::vector<unsigned char> block(kStartSearch);
  const std::int64_t share = (size - from) / static_cast<std::int64_t>(threads);
  for (std::size_t k = 1; k < threads; ++k) {
    const std::int64_t at = std::max(starts.back(), from + share * static_cast<std::int64_t>(k));
    TSystemError ignored;
    const std::ptrdiff_t n = ReadSome(fd, block.data(), block.size(), at, ignored);
    if (n <= 0)
      break; // the parts so far take the rest, and meet the failure themselves
    const unsigned char* const end = BehindFirstLineEnd(block.data(), block.data() + n);
    if (end == nullptr)
      continue;
    const std::int64_t behind = at + (end - block.data());
    if (behind >= size)
      break;
    if (behind > starts.back())
      starts.push_back(behind);
  }
  return starts;
}

// Gives the whole the wrap-around of a part that it keeps, behind `lines` lines, unless a part
// before it had one: that one is earlier.
void TakeWrap(TInputFile& sub, const TPartRead& part, std::int64_t lines) {
  if (sub.wrap.Kind != TWrapKind::None || part.wrap.Kind == TWrapKind::None)
    return;
  sub.wrap = part.wrap;
  sub.wrap.At.Line += lines;
}

std::vector<std::size_t> ReadFrom(TInputFile& sub, std::span<const std::int64_t> starts,
                                  const TNewPart& newPart) {
  std::size_t made = 0;
  const auto give = [&](TPartRead& part) {
    part.sink = &newPart();
    part.made = made++;
  };
  std::vector<TPartRead> parts(starts.size());
  for (TPartRead& part : parts)
    give(part);
  const auto limit = [&](std::size_t i) {
    return i + 1 < starts.size() ? starts[i + 1] : INT64_MAX;
  };
  // Once a part has failed or the data has ended in it, the parts behind it are of no use, unless
  // it began elsewhere than at a line start: they stop, and the join reads again what it needs.
  std::vector<std::atomic<bool>> abandon(parts.size());
  const auto read = [&](std::size_t i) {
    ReadPart(sub.fd, starts[i], limit(i), sub.blockSize, &abandon[i], parts[i]);
    if (parts[i].failure || parts[i].ended)
      for (std::size_t j = i + 1; j < parts.size(); ++j)
        abandon[j].store(true, std::memory_order_relaxed);
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(parts.size());
    try {
      for (std::size_t i = 1; i < parts.size(); ++i)
        workers.emplace_back(read, i);
    } catch (const std::system_error&) {
      // No more threads: the parts not started are read at the join, as wrongly begun ones are.
    }
    if (!parts.empty())
      read(0);
  } // the workers are joined here
  // Joined in file order: each part must begin where the one before it stopped, and its line
  // numbers follow that one's.
  std::vector<std::size_t> kept;
  std::int64_t at = starts.empty() ? sub.Offset() : starts.front();
  std::int64_t reached = at;
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TPartRead& part = parts[i];
    if (at >= limit(i))
      continue; // the part before ran over all of this one
    if (!part.read || part.start != at) {
      // Its start was no line start, or it was not read to its end: read again from the true one.
      part = TPartRead{};
      give(part);
      ReadPart(sub.fd, at, limit(i), sub.blockSize, nullptr, part);
    }
    reached = std::max(reached, part.reached);
    if (part.failure) {
      sub.failure = part.failureAt;
      if (sub.failure.Line != 0)
        sub.failure.Line += lines;
      sub.error = part.error;
      PassInputTo(sub, reached);
      std::rethrow_exception(part.failure);
    }
    kept.push_back(part.made);
    TakeWrap(sub, part, lines);
    if (part.ended)
      break;
    at = part.stop;
    lines += part.lines;
  }
  PassInputTo(sub, reached);
  return kept;
}

} // namespace

std::size_t ReaderThreads() {
  // More threads than the processors that the process may use only take turns on them.
  return UsableProcessors();
}

std::vector<std::size_t> ReadPathPartsFrom(TInputFile& sub, std::span<const std::int64_t> starts,
                                           const TNewPart& newPart) {
  return ReadFrom(sub, starts, newPart);
}

std::vector<std::size_t> ReadPathParts(TInputFile& sub, std::size_t threads,
                                       const TNewPart& newPart) {
  // Only a file that nothing has been read from yet, at the descriptor's own offset.
  const std::int64_t from = sub.Offset();
  const std::int64_t size = sub.IsOpen() ? RegularFileSize(sub.fd) : -1;
  if (threads > 1 && sub.count == 0 && !sub.positioned && size - from >= 2 * kLeastPart) {
    threads = std::min<std::size_t>(threads, static_cast<std::size_t>((size - from) / kLeastPart));
    const std::vector<std::int64_t> starts = PartStarts(sub.fd, from, size, threads);
    if (starts.size() > 1)
      return ReadFrom(sub, starts, newPart);
  }
  ReadPath(sub, newPart());
  return {0};
}

} // namespace pathplot
