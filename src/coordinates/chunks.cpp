#include "coordinates/chunks.h"

#include "coordinates/input_system.h"
#include "failures/failures.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace pathplot {

namespace {

// Below this many bytes a chunk is not worth a thread.
constexpr std::int64_t kLeastChunk = 1 << 20;

// What reading one chunk came to. Its line numbers and positions count from its start.
struct TChunkRead {
  std::unique_ptr<TChunkSink> sink;
  std::int64_t start = 0;
  std::int64_t stop = 0;  // where it stopped: a line start at or behind the next chunk's start
  std::int64_t lines = 0; // line ends passed
  bool ended = false;     // the data ended in it
  std::exception_ptr failure;
  TFilePosition failureAt;
  int error = 0;
};

// Reads the lines that begin in [start, limit), as if a line began at `start`.
void ReadChunk(int fd, std::int64_t start, std::int64_t limit, std::size_t blockSize,
               TChunkRead& chunk) {
  chunk.start = start;
  TInputFile in(blockSize);
  try {
    OpenInputAt(in, fd, start);
    chunk.ended = ReadPathUntil(in, *chunk.sink, limit);
    chunk.stop = in.base + static_cast<std::int64_t>(in.pos);
    chunk.lines = in.line - 1;
  } catch (...) {
    chunk.failure = std::current_exception();
    chunk.failureAt = in.failure;
    chunk.error = in.error;
  }
}

// Offsets behind the first LF at or after each even share of the file, increasing, the first 0.
std::vector<std::int64_t> LineStarts(int fd, std::int64_t size, std::size_t threads) {
  std::vector<std::int64_t> starts{0};
  unsigned char block[4096];
  for (std::size_t k = 1; k < threads; ++k) {
    std::int64_t at = std::max(starts.back(), size / static_cast<std::int64_t>(threads) *
                                                  static_cast<std::int64_t>(k));
    for (bool found = false; !found && at < size;) {
      int error = 0;
      const std::ptrdiff_t n = ReadSome(fd, block, sizeof block, at, error);
      if (n <= 0)
        return starts; // the chunks read so far take the rest, and meet the failure themselves
      const auto* lf =
          static_cast<const unsigned char*>(std::memchr(block, '\n', static_cast<std::size_t>(n)));
      found = lf != nullptr;
      at += found ? lf - block + 1 : n;
    }
    if (at >= size)
      break;
    if (at > starts.back())
      starts.push_back(at);
  }
  return starts;
}

} // namespace

std::vector<std::unique_ptr<TChunkSink>> ReadPathFrom(TInputFile& sub,
                                                      std::span<const std::int64_t> starts,
                                                      const TChunkSinkFactory& makeSink) {
  std::vector<TChunkRead> chunks(starts.size());
  for (TChunkRead& chunk : chunks)
    chunk.sink = makeSink();
  const auto limit = [&](std::size_t i) {
    return i + 1 < starts.size() ? starts[i + 1] : INT64_MAX;
  };
  {
    std::vector<std::jthread> workers;
    try {
      for (std::size_t i = 1; i < chunks.size(); ++i)
        workers.emplace_back([&, i] {
          UseReaderFloatingPoint();
          ReadChunk(sub.fd, starts[i], limit(i), sub.blockSize, chunks[i]);
        });
    } catch (const std::system_error&) {
      // No more threads: the chunks not started are read at the join, as wrongly begun ones are.
    }
    if (!chunks.empty())
      ReadChunk(sub.fd, starts[0], limit(0), sub.blockSize, chunks[0]);
  } // the workers are joined here
  // Joined in file order: each chunk must begin where the one before it stopped, and its line
  // numbers follow that one's.
  std::vector<std::unique_ptr<TChunkSink>> sinks;
  std::int64_t at = 0;
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    TChunkRead& chunk = chunks[i];
    if (at >= limit(i))
      continue; // the chunk before ran over all of this one
    if (chunk.start != at) {
      // Its start was no line start: read again from the true one.
      chunk = TChunkRead{};
      chunk.sink = makeSink();
      ReadChunk(sub.fd, at, limit(i), sub.blockSize, chunk);
    }
    if (chunk.failure) {
      sub.failure = chunk.failureAt;
      if (sub.failure.Line != 0)
        sub.failure.Line += lines;
      sub.error = chunk.error;
      std::rethrow_exception(chunk.failure);
    }
    sinks.push_back(std::move(chunk.sink));
    if (chunk.ended)
      break;
    at = chunk.stop;
    lines += chunk.lines;
  }
  return sinks;
}

std::vector<std::unique_ptr<TChunkSink>> ReadPathInChunks(TInputFile& sub, std::size_t threads,
                                                          const TChunkSinkFactory& makeSink) {
  const bool fresh = sub.base == 0 && sub.count == 0 && sub.IsOpen();
  const std::int64_t size = threads > 1 && fresh ? RegularFileSize(sub.fd) : -1;
  if (size >= 2 * kLeastChunk) {
    threads = std::min<std::size_t>(threads, static_cast<std::size_t>(size / kLeastChunk));
    const std::vector<std::int64_t> starts = LineStarts(sub.fd, size, threads);
    if (starts.size() > 1)
      return ReadPathFrom(sub, starts, makeSink);
  }
  std::vector<std::unique_ptr<TChunkSink>> sinks;
  sinks.push_back(makeSink());
  ReadPath(sub, *sinks.back());
  return sinks;
}

} // namespace pathplot
