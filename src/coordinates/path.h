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

protected:
  ~TPointSink() = default;
};

// Reads the whole file and hands its points on in batches as they are read; a failure is raised
// where it arises. The earliest value that wraps around at 32 bits is noted in `sub.wrap`.
void ReadPath(TInputFile& sub, TPointSink& sink);
// Reads the whole file into the point list. A list that outgrows memory raises std::bad_alloc,
// which the application reports as out of memory.
TPath ReadPath(TInputFile& sub);

} // namespace pathplot
