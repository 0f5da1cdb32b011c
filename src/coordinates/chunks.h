// A file read in parts, side by side on worker threads, with the result of one reading thread.
#pragma once

#include "coordinates/input.h"
#include "coordinates/path.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace pathplot {

// How a file is read: in file order on the calling thread, or in parts side by side.
enum class TReadOrder { InOrder, SideBySide };

// A sink that can take a file's points in parts: NewPart makes an empty part of the same kind,
// for a stretch of the file read apart, and Join takes in the part that follows it in the file.
// Joining the parts in file order into an empty whole gives what the whole would have made of all
// the points in order.
template <typename Part>
concept PathPart = std::derived_from<Part, TPointSink> && std::move_constructible<Part> &&
    requires(Part& whole, Part& later) {
  { std::as_const(whole).NewPart() } -> std::same_as<Part>;
  whole.Join(later);
};

// As many parts as the process may run threads side by side: the processors it may use.
std::size_t ReaderThreads();

// Makes the sink of one more part, on the thread that called the reading, never on a worker. It
// must last until the reading returns. The first part made is read on the calling thread too.
using TNewPart = std::function<TPointSink&()>;

// Reads the whole file of `sub` as ReadPath does, in up to `threads` parts split at line ends, each
// read on a thread of its own into a sink from `newPart`. Gives the parts to keep, as the counts
// of newPart's calls that made them (0 for its first), in file order: their points one after the
// other are ReadPath's points. A failure is raised as ReadPath raises it, the earliest in the
// file, with the same `sub.failure` and `sub.error`; the parts behind it stop as soon as it is
// known. A part whose sink stops ends the file there: it is the last part kept. `sub.wrap` is the
// earliest wrap-around, as ReadPath notes it. Streams and small files are read on the calling
// thread, into one part. A regular file is read from the read position on, and the descriptor's
// own offset is left where one thread's reading would have left it.
std::vector<std::size_t> ReadPathParts(TInputFile& sub, std::size_t threads,
                                       const TNewPart& newPart);
// The same with the parts' starts given: `starts` are increasing file offsets, the first the read
// position. A start need not be a line start: a part that begins elsewhere than where the part
// before it ends is read again from there.
std::vector<std::size_t> ReadPathPartsFrom(TInputFile& sub, std::span<const std::int64_t> starts,
                                           const TNewPart& newPart);

// Reads the whole file into `whole`, in `order`: side by side, the parts are joined into it in
// file order.
template <PathPart Part>
void ReadPath(TInputFile& sub, Part& whole, TReadOrder order,
              std::size_t threads = ReaderThreads()) {
  if (order == TReadOrder::InOrder) {
    TPointSink& sink = whole;
    ReadPath(sub, sink);
    return;
  }
  std::deque<Part> made; // keeps its elements in place as it grows
  const TNewPart newPart = [&]() -> TPointSink& { return made.emplace_back(whole.NewPart()); };
  for (const std::size_t i : ReadPathParts(sub, threads, newPart))
    whole.Join(made[i]);
}

// The same from the starts given, as ReadPathPartsFrom takes them.
template <PathPart Part>
void ReadPathFrom(TInputFile& sub, std::span<const std::int64_t> starts, Part& whole) {
  std::deque<Part> made;
  const TNewPart newPart = [&]() -> TPointSink& { return made.emplace_back(whole.NewPart()); };
  for (const std::size_t i : ReadPathPartsFrom(sub, starts, newPart))
    whole.Join(made[i]);
}

} // namespace pathplot
