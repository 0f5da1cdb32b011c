// A regular file read in chunks, side by side on worker threads, with the result of one reading
// thread.
#pragma once

#include "coordinates/input.h"
#include "coordinates/path.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace pathplot {

// Takes the points of one chunk, in file order. The reader drops it unused when the chunk turns
// out to start elsewhere.
class TChunkSink : public TPointSink {
public:
  virtual ~TChunkSink() = default;
};

// Makes the sink of a chunk. Called on the thread that reads the file, never on a worker.
using TChunkSinkFactory = std::function<std::unique_ptr<TChunkSink>()>;

// Reads the whole file of `sub` as ReadPath does, in up to `threads` chunks split at line ends,
// each read on a thread of its own into a sink from `makeSink`. Gives the sinks in file order:
// their points one after the other are ReadPath's points. A failure is raised as ReadPath raises
// it, the earliest in the file, with the same `sub.failure` and `sub.error`. Standard input,
// pipes, FIFOs and small files are read on the calling thread, into one sink.
std::vector<std::unique_ptr<TChunkSink>> ReadPathInChunks(TInputFile& sub, std::size_t threads,
                                                          const TChunkSinkFactory& makeSink);

// The same with the chunks' starts given: `starts` are increasing file offsets, the first 0. A
// start need not be a line start: a chunk that begins elsewhere than where the chunk before it
// ends is read again from there.
std::vector<std::unique_ptr<TChunkSink>> ReadPathFrom(TInputFile& sub,
                                                      std::span<const std::int64_t> starts,
                                                      const TChunkSinkFactory& makeSink);

// The floating-point state that the reader relies on, set on the calling thread: x87 extended
// precision, rounding to nearest with ties to even in the x87 and SSE units, every exception
// masked (the reader tests its results itself), no flushing of denormals to zero.
void UseReaderFloatingPoint();

} // namespace pathplot
