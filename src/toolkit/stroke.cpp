#include "toolkit/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace pathplot {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Rows are handled in runs of at most this many, so that every bound a run steps through stays
// far inside 64 bits (slopes are below 2^34 pixels per row).
constexpr i64 kMaxRun = i64{1} << 24;
// Stands for "unbounded" in a row interval; far beyond any raster coordinate.
constexpr i64 kFar = i64{1} << 62;

struct QuotRem {
  i128 q;
  i64 r;
};

// floor(n / d) and its remainder in [0, d), for 0 < d < 2^34. Small numerators take a double
// estimate that the exact remainder then corrects, which avoids a hardware division.
QuotRem FloorDiv(i128 n, i64 d) {
  constexpr i64 kSmall = i64{1} << 52;
  if (n > -kSmall && n < kSmall) {
    const i64 m = static_cast<i64>(n);
    i64 q = static_cast<i64>(static_cast<double>(m) / static_cast<double>(d));
    i64 r = m - q * d;
    while (r < 0) {
      --q;
      r += d;
    }
    while (r >= d) {
      ++q;
      r -= d;
    }
    return {q, r};
  }
  i128 q = n / d;
  i128 r = n % d;
  if (r < 0) {
    --q;
    r += d;
  }
  return {q, static_cast<i64>(r)};
}

// The largest k with k * k <= m, for m < 2^127. The floating estimate is off by at most a few
// units; the integer loops make it exact.
u128 ISqrt(u128 m) {
  u128 k;
  if (m < (u128{1} << 52)) {
    k = static_cast<u64>(std::sqrt(static_cast<double>(static_cast<u64>(m))));
  } else {
    k = static_cast<u64>(std::sqrt(static_cast<long double>(m)));
  }
  while (k * k > m) {
    --k;
  }
  while ((k + 1) * (k + 1) <= m) {
    ++k;
  }
  return k;
}

// Steps floor((n0 + k * s) / d) from row to row without dividing: q is the bound as an absolute
// column, r the remainder.
struct Stepper {
  i64 q, r, qs, rs, d;
  void Step() {
    q += qs;
    r += rs;
    if (r >= d) {
      r -= d;
      ++q;
    }
  }
};

struct Segment {
  i64 x1, y1, x2, y2;
  i64 dx, dy; // dy >= 0
  i128 l2;    // |B - A|^2
  i128 k;     // isqrt(width^2 * l2): the band is |2 * cross(d, p - A)| <= k
  i64 w2;     // width^2
  i64 reach;  // floor(width / 2): rows and columns a disc spans on either side of its centre
  bool line;  // false for a zero-length segment: then only the disc is painted
  QuotRem bandStep, slabStep;
};

class Painter {
public:
  Painter(const RasterView& raster, const Segment& s, Rgb color)
      : raster_(raster), s_(s), color_(color),
        gray_(color.red == color.green && color.green == color.blue) {
    // Half widths of the disc per row offset; a small table serves the usual narrow pens.
    tableSize_ = std::min<i64>(s.reach + 1, kTable);
    for (i64 v = 0; v < tableSize_; ++v) {
      table_[v] = DiscHalfWidth(v);
    }
  }

  // Paints rows ya..yb (inside the raster). Full rows may meet an end of the segment and need the
  // slab and the discs; the others lie between the ends and need only the band.
  template <bool kFull> void Rows(i64 ya, i64 yb) {
    for (i64 start = ya; start <= yb; start += kMaxRun) {
      const i64 end = std::min(yb, start + kMaxRun - 1);
      Run<kFull>(start, end);
    }
  }

private:
  static constexpr i64 kTable = 16;

  i64 DiscHalfWidth(i64 v) const {
    // Columns u with 4 (u^2 + v^2) <= width^2, i.e. |2u| <= isqrt(width^2 - 4 v^2).
    return static_cast<i64>(ISqrt(static_cast<u128>(s_.w2 - 4 * v * v)) / 2);
  }

  i64 HalfWidth(i64 v) const {
    v = v < 0 ? -v : v;
    return v < tableSize_ ? table_[v] : DiscHalfWidth(v);
  }

  Stepper Make(i128 n, i64 d, const QuotRem& step, i64 rows) const {
    const QuotRem start = FloorDiv(n, d);
    const i128 x = s_.x1 + start.q;
    const i64 qs = static_cast<i64>(step.q);
    // Over the run the bound moves by at most this much; a bound that stays off one side of the
    // raster the whole time is pinned just outside it, which clips the same.
    const i128 drift = static_cast<i128>(rows) * ((qs < 0 ? -qs : qs) + 1);
    if (x + drift < 0) {
      return {-1, 0, 0, 0, 1};
    }
    if (x - drift >= raster_.width) {
      return {raster_.width, 0, 0, 0, 1};
    }
    return {static_cast<i64>(x), start.r, qs, step.r, d};
  }

  template <bool kFull> void Run(i64 ya, i64 yb) {
    const Segment& s = s_;
    const i64 rows = yb - ya + 1;
    const i64 v = ya - s.y1;
    // Bounds that do not apply stay unbounded.
    Stepper bandLo{-kFar, 0, 0, 0, 1}, bandHi{kFar, 0, 0, 0, 1};
    Stepper slabLo = bandLo, slabHi = bandHi;
    if (s.line && s.dy > 0) {
      const i128 c = static_cast<i128>(2 * s.dx) * v;
      bandLo = Make(c - s.k + (2 * s.dy - 1), 2 * s.dy, s.bandStep, rows);
      bandHi = Make(c + s.k, 2 * s.dy, s.bandStep, rows);
    }
    if (kFull && s.line && s.dx != 0) {
      const i128 c = static_cast<i128>(s.dy) * v;
      if (s.dx > 0) {
        slabLo = Make(-c + (s.dx - 1), s.dx, s.slabStep, rows);
        slabHi = Make(s.l2 - c, s.dx, s.slabStep, rows);
      } else {
        slabLo = Make(c - s.l2 + (-s.dx - 1), -s.dx, s.slabStep, rows);
        slabHi = Make(c, -s.dx, s.slabStep, rows);
      }
    }
    const i64 lastColumn = raster_.width - 1;
    std::uint8_t* row = raster_.bits + ya * raster_.bytesPerLine;
    for (i64 y = ya; y <= yb; ++y, row += raster_.bytesPerLine) {
      i64 lo = bandLo.q;
      i64 hi = bandHi.q;
      if constexpr (kFull) {
        if (!s.line) {
          lo = kFar;
          hi = -kFar;
        } else {
          if (s.dy == 0) {
            // Horizontal: the band is the rows with 4 v^2 <= width^2.
            const i64 dv = y - s.y1;
            lo = 4 * dv * dv <= s.w2 ? -kFar : kFar;
            hi = -lo;
          }
          if (s.dx == 0) {
            // Vertical: the slab is the rows between the ends.
            if (y < s.y1 || y > s.y2) {
              lo = kFar;
              hi = -kFar;
            }
          } else {
            lo = std::max(lo, slabLo.q);
            hi = std::min(hi, slabHi.q);
            slabLo.Step();
            slabHi.Step();
          }
        }
        // The section of a convex shape is one interval, so the discs merge by min and max.
        for (int end = 0; end < 2; ++end) {
          const i64 cx = end == 0 ? s.x1 : s.x2;
          const i64 dv = y - (end == 0 ? s.y1 : s.y2);
          if (dv < -s.reach || dv > s.reach) {
            continue;
          }
          const i64 h = HalfWidth(dv);
          if (lo > hi) {
            lo = cx - h;
            hi = cx + h;
          } else {
            lo = std::min(lo, cx - h);
            hi = std::max(hi, cx + h);
          }
        }
      }
      bandLo.Step();
      bandHi.Step();
      lo = std::max<i64>(lo, 0);
      hi = std::min(hi, lastColumn);
      if (lo <= hi) {
        Fill(row, lo, hi);
      }
    }
  }

  void Fill(std::uint8_t* row, i64 lo, i64 hi) const {
    std::uint8_t* p = row + 3 * lo;
    const std::size_t n = static_cast<std::size_t>(hi - lo + 1);
    if (gray_) {
      std::memset(p, color_.red, 3 * n);
      return;
    }
    for (std::size_t i = 0; i < n; ++i, p += 3) {
      p[0] = color_.red;
      p[1] = color_.green;
      p[2] = color_.blue;
    }
  }

  const RasterView& raster_;
  const Segment& s_;
  Rgb color_;
  bool gray_;
  i64 tableSize_;
  i64 table_[kTable];
};

} // namespace

// A pixel is painted when its centre p satisfies, with d = B - A and L^2 = d.d,
//   4 |p - A|^2 <= width^2, or 4 |p - B|^2 <= width^2,
//   or 0 <= (p - A).d <= L^2 and 4 cross(d, p - A)^2 <= width^2 L^2,
// decided in exact integers. Each row's section of that capsule is one interval, found from the
// band, the slab between the ends and the two discs.
void StrokeSegment(const RasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width, Rgb color) {
  if (raster.bits == nullptr || raster.width <= 0 || raster.height <= 0) {
    return;
  }
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  Segment s{};
  const i64 w = width < 1 ? 1 : width;
  s.w2 = w * w;
  s.reach = w / 2;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  const i64 top = std::max<i64>(s.y1 - s.reach, 0);
  const i64 bottom = std::min<i64>(s.y2 + s.reach, raster.height - 1);
  if (top > bottom || std::max(s.x1, s.x2) + s.reach < 0 ||
      std::min(s.x1, s.x2) - s.reach >= raster.width) {
    return;
  }
  s.dx = s.x2 - s.x1;
  s.dy = s.y2 - s.y1;
  // A zero-length segment has no band or slab (its formulas would hold everywhere): it paints
  // the disc alone, for width 3 the 3 x 3 dot.
  s.line = s.dx != 0 || s.dy != 0;
  s.l2 = static_cast<i128>(s.dx) * s.dx + static_cast<i128>(s.dy) * s.dy;
  s.k = static_cast<i128>(ISqrt(static_cast<u128>(s.l2) * static_cast<u128>(s.w2)));
  if (s.dy > 0) {
    s.bandStep = FloorDiv(2 * s.dx, 2 * s.dy);
  }
  if (s.dx != 0) {
    s.slabStep = FloorDiv(s.dx > 0 ? -s.dy : s.dy, s.dx > 0 ? s.dx : -s.dx);
  }

  Painter painter(raster, s, color);
  // Rows further than `reach` from both end rows lie strictly between the ends: there the band
  // alone decides, and the discs do not reach.
  const i64 innerTop = s.y1 + s.reach + 1;
  const i64 innerBottom = s.y2 - s.reach - 1;
  if (!s.line || innerTop > innerBottom) {
    painter.Rows<true>(top, bottom);
    return;
  }
  painter.Rows<true>(top, std::min(innerTop - 1, bottom));
  painter.Rows<false>(std::max(innerTop, top), std::min(innerBottom, bottom));
  painter.Rows<true>(std::max(innerBottom + 1, top), bottom);
}

} // namespace pathplot
