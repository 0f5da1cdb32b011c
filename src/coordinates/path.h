// The path of the coordinate file: its lines turned into points, one after the other.
#pragma once

#include "coordinates/input.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pathplot {

// A point of the drawing surface, in pixels.
struct TPoint {
  std::int32_t X;
  std::int32_t Y;

  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The point list `cesta`.
using TPath = std::vector<TPoint>;

// Takes the points of a path in file order, a batch at a time.
class TPointSink {
public:
  virtual void Take(std::span<const TPoint> points) = 0;
  // Whether the sink has stopped taking points, for a failure of its own that it keeps to be
  // reported.
  bool Stopped() const { return stopped_; }

protected:
  ~TPointSink() = default;
  void MarkStopped() { stopped_ = true; }
  // From Take: stops the sink, and the reading ends behind this batch as if the data ended there.
  // It leaves the reading loop by unwinding to ReadPath, so that the loop keeps no test for it.
  [[noreturn]] void Stop();

private:
  bool stopped_ = false;
};

// Reads the whole file and hands its points on in batches as they are read, until the data ends
// or the sink stops; a failure is raised where it arises. The earliest value that wraps around at
// 32 bits is noted in `sub.wrap`.
void ReadPath(TInputFile& sub, TPointSink& sink);
// Reads the whole file into the point list. A list that outgrows memory raises std::bad_alloc,
// which the application reports as out of memory.
TPath ReadPath(TInputFile& sub);

} // namespace pathplot
