// The stroke's rule pixel by pixel, as plainly as it can be said, to check StrokeSegment against:
// a pixel is painted when its centre lies within width / 2 of the segment. Shared by the tests and
// the differential fuzz target; no Qt.
#pragma once

#include <cstdint>

namespace pathplot::oracle {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

struct Seg {
  std::int32_t x1, y1, x2, y2;
};

inline bool Inside(std::int64_t px, std::int64_t py, const Seg& s, int width) {
  const i128 w = width < 1 ? 1 : width;
  const i128 w2 = w * w;
  const i128 ax = px - s.x1, ay = py - s.y1;
  const i128 bx = px - s.x2, by = py - s.y2;
  if (4 * (ax * ax + ay * ay) <= w2 || 4 * (bx * bx + by * by) <= w2) {
    return true;
  }
  const i128 dx = i128{s.x2} - s.x1, dy = i128{s.y2} - s.y1;
  const i128 l2 = dx * dx + dy * dy;
  if (l2 == 0) {
    return false; // a zero-length segment is its disc
  }
  const i128 dot = ax * dx + ay * dy;
  if (dot < 0 || dot > l2) {
    return false;
  }
  const i128 cross = dx * ay - dy * ax;
  const u128 c = static_cast<u128>(cross < 0 ? -cross : cross);
  // width^2 * l2 < 2^127, so |cross| >= 2^63 is outside; below that 4 c^2 fits in 128 bits.
  if (c >= (u128{1} << 63)) {
    return false;
  }
  return 4 * c * c <= static_cast<u128>(w2 * l2);
}

} // namespace pathplot::oracle
