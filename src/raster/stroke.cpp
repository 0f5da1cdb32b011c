#include "raster/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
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
// Segments whose coordinates and width stay below these keep every product below 2^52, so plain
// 64-bit arithmetic and exact double estimates serve.
constexpr i64 kSmallCoordinate = i64{1} << 22;
constexpr i64 kSmallWidth = 64;

template <typename N> struct QuotRem {
  N q;
  i64 r;
};

// floor(n / d) and its remainder in [0, d), for |n| < 2^52 and 0 < d < 2^34, without a hardware
// division. Both operands are exact doubles and the quotient is correctly rounded, so rounding
// never carries it past an integer: its truncation is the floor or one more, which the sign of
// the exact remainder tells apart.
QuotRem<i64> FloorDiv(i64 n, i64 d) {
  i64 q = static_cast<i64>(static_cast<double>(n) / static_cast<double>(d));
  i64 r = n - q * d;
  const i64 over = r >> 63; // -1 when q was one too many
  q += over;
  r += d & over;
  return {q, r};
}

QuotRem<i128> FloorDiv(i128 n, i64 d) {
  constexpr i64 kSmall = i64{1} << 52;
  if (n > -kSmall && n < kSmall) {
    const QuotRem<i64> small = FloorDiv(static_cast<i64>(n), d);
    return {small.q, small.r};
  }
  const i128 moderate = static_cast<i128>(d) << 50;
  if (n > -moderate && n < moderate) {
    // A quotient below 2^50 comes out of doubles within a quarter: the truncation is at most one
    // below or two above the floor, and the exact remainder finds it.
    i64 q = static_cast<i64>(static_cast<double>(n) / static_cast<double>(d));
    i64 r = static_cast<i64>(n - static_cast<i128>(q) * d);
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

// The largest k with k * k <= m. The floating estimate is off by a few units at most; the integer
// loops make it exact.
u64 ISqrt(u64 m) { // m < 2^62
  // Signed conversions: m < 2^62 fits, and they are single instructions.
  u64 k = static_cast<u64>(static_cast<i64>(std::sqrt(static_cast<double>(static_cast<i64>(m)))));
  if (m < (u64{1} << 52)) {
    // m is exact and the root correctly rounded, so k is the floor or one more.
    return k - (k * k > m);
  }
  while (k * k > m) {
    --k;
  }
  while ((k + 1) * (k + 1) <= m) {
    ++k;
  }
  return k;
}

u128 ISqrt(u128 m) { // m < 2^127
  if (m < (u128{1} << 62)) {
    return ISqrt(static_cast<u64>(m));
  }
  // A double root is good to a unit while it stays below 2^50; beyond, extended precision.
  u128 k = m < (u128{1} << 100) ? static_cast<u64>(std::sqrt(static_cast<double>(m)))
                                : static_cast<u64>(std::sqrt(static_cast<long double>(m)));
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
    // Branch-free: the carry is as good as random for most slopes.
    r += rs;
    const bool carry = r >= d;
    r -= carry ? d : 0;
    q += qs + carry;
  }
};
constexpr Stepper kNoLowerBound{-kFar, 0, 0, 0, 1};
constexpr Stepper kNoUpperBound{kFar, 0, 0, 0, 1};

// Writes len (a positive multiple of 3) bytes of b; short spans, the common case for steep
// strokes, avoid the call.
inline void FillBytes(std::uint8_t* p, std::size_t len, std::uint8_t b) {
  if (len > 32) {
    std::memset(p, b, len);
    return;
  }
  const u64 pattern = 0x0101010101010101ull * b;
  if (len >= 16) {
    std::memcpy(p, &pattern, 8);
    std::memcpy(p + 8, &pattern, 8);
    std::memcpy(p + len - 16, &pattern, 8);
    std::memcpy(p + len - 8, &pattern, 8);
  } else if (len >= 8) {
    std::memcpy(p, &pattern, 8);
    std::memcpy(p + len - 8, &pattern, 8);
  } else if (len >= 4) {
    std::memcpy(p, &pattern, 4);
    std::memcpy(p + len - 4, &pattern, 4);
  } else {
    std::memcpy(p, &pattern, 2);
    p[2] = b;
  }
}

template <bool kWide> class Painter {
  using N = std::conditional_t<kWide, i128, i64>;

public:
  Painter(const RasterView& raster, i64 x1, i64 y1, i64 x2, i64 y2, i64 w, Rgb color)
      : raster_(raster), color_(color),
        gray_(color.red == color.green && color.green == color.blue), x1_(x1), y1_(y1), x2_(x2),
        y2_(y2), dx_(x2 - x1), dy_(y2 - y1), w2_(w * w), reach_(w / 2) {
    // A zero-length segment has no band or slab (their formulas would hold everywhere): it
    // paints its disc alone, for width 3 the 3 x 3 dot.
    line_ = dx_ != 0 || dy_ != 0;
    l2_ = static_cast<N>(dx_) * dx_ + static_cast<N>(dy_) * dy_;
    using U = std::conditional_t<kWide, u128, u64>;
    k_ = static_cast<N>(ISqrt(static_cast<U>(l2_) * static_cast<U>(w2_)));
    if (dy_ > 0) {
      bandStep_ = FloorDiv(2 * dx_, 2 * dy_);
    }
    if (dx_ != 0) {
      slabStep_ = FloorDiv(dx_ > 0 ? -dy_ : dy_, dx_ > 0 ? dx_ : -dx_);
    }
    // Half widths of the disc per row offset, from the widest row outwards.
    tableSize_ = std::min(reach_ + 1, kTable);
    i64 h = reach_;
    for (i64 v = 0; v < tableSize_; ++v) {
      while (4 * (h * h + v * v) > w2_) {
        --h;
      }
      table_[v] = h;
    }
    // Rows further than `reach` from both end rows lie strictly between the ends: there the band
    // alone decides and the discs do not reach.
    innerTop_ = y1_ + reach_ + 1;
    innerBottom_ = y2_ - reach_ - 1;
    if (!line_ || innerTop_ > innerBottom_) {
      innerTop_ = kFar;
      innerBottom_ = -kFar;
    }
  }

  // Paints rows top..bottom, all inside the raster.
  void Paint(i64 top, i64 bottom) {
    if (dx_ != 0 && dy_ > 0 &&
        (std::min(x1_, x2_) - reach_ < 0 || std::max(x1_, x2_) + reach_ >= raster_.width)) {
      // The stroke lies inside its band, so rows where the band misses columns 0..W-1 stay empty;
      // skipping them keeps the work to the visible part. With D = 2 dy, the band's upper bound
      // reaches column 0 where 2 dx v + k >= -x1 D, its lower bound stays left of the last column
      // where 2 dx v - k <= (W - 1 - x1) D.
      const N d = 2 * dy_;
      const N left = -static_cast<N>(x1_) * d - k_;
      const N right = static_cast<N>(raster_.width - 1 - x1_) * d + k_;
      N first, last; // row offsets from y1
      if (dx_ > 0) {
        first = -FloorDiv(-left, 2 * dx_).q; // ceil(left / 2dx)
        last = FloorDiv(right, 2 * dx_).q;
      } else {
        first = -FloorDiv(right, -2 * dx_).q; // ceil(-right / -2dx)
        last = FloorDiv(-left, -2 * dx_).q;
      }
      // Clamped into [top - 1, bottom + 1] first: far-off bands give offsets beyond 64 bits.
      const N newTop = std::clamp<N>(y1_ + first, top, bottom + 1);
      const N newBottom = std::clamp<N>(y1_ + last, top - 1, bottom);
      top = static_cast<i64>(newTop);
      bottom = static_cast<i64>(newBottom);
    }
    for (i64 start = top; start <= bottom; start += kMaxRun) {
      Run(start, std::min(bottom, start + kMaxRun - 1));
    }
  }

private:
  static constexpr i64 kTable = kSmallWidth / 2 + 1;

  i64 HalfWidth(i64 v) const {
    v = v < 0 ? -v : v;
    if (v < tableSize_) {
      return table_[v];
    }
    // Columns u with 4 (u^2 + v^2) <= width^2, i.e. |2u| <= isqrt(width^2 - 4 v^2).
    return static_cast<i64>(ISqrt(static_cast<u64>(w2_ - 4 * v * v)) / 2);
  }

  Stepper Make(N n, i64 d, const QuotRem<i64>& step, i64 rows) const {
    const QuotRem<N> start = FloorDiv(n, d);
    const N x = x1_ + start.q;
    // Over the run the bound moves by at most `drift`; a bound that stays off one side of the
    // raster all the while is pinned just outside it, which clips the same.
    const i64 drift = rows * ((step.q < 0 ? -step.q : step.q) + 1);
    if (x + drift < 0) {
      return {-1, 0, 0, 0, 1};
    }
    if (x - drift >= raster_.width) {
      return {raster_.width, 0, 0, 0, 1};
    }
    return {static_cast<i64>(x), start.r, step.q, step.r, d};
  }

  void Run(i64 ya, i64 yb) {
    // Without a band (dy = 0) its part stays empty: the two discs span a horizontal stroke's rows.
    Stepper lo = kNoUpperBound, hi = kNoLowerBound;
    if (dy_ > 0) {
      const N c = static_cast<N>(2 * dx_) * (ya - y1_);
      lo = Make(c - k_ + (2 * dy_ - 1), 2 * dy_, bandStep_, yb - ya + 1);
      hi = Make(c + k_, 2 * dy_, bandStep_, yb - ya + 1);
    }
    for (i64 y = ya; y <= yb;) {
      if (y >= innerTop_ && y <= innerBottom_) {
        const i64 end = std::min(yb, innerBottom_);
        BandRows(lo, hi, y, end);
        y = end + 1;
      } else {
        const i64 end = y < innerTop_ ? std::min(yb, innerTop_ - 1) : yb;
        EndRows(lo, hi, y, end);
        y = end + 1;
      }
    }
  }

  // The row loops work on local copies: pixel stores are byte stores, which the compiler must
  // assume may alias anything reached through a pointer or reference.
  void BandRows(Stepper& bandLo, Stepper& bandHi, i64 ya, i64 yb) {
    Stepper lo = bandLo, hi = bandHi;
    const Span span = MakeSpan();
    std::uint8_t* row = raster_.bits + ya * span.bytesPerLine;
    for (i64 y = ya; y <= yb; ++y, row += span.bytesPerLine) {
      span.Fill(row, lo.q, hi.q);
      lo.Step();
      hi.Step();
    }
    bandLo = lo;
    bandHi = hi;
  }

  // Rows near an end: the band clipped by the slab between the ends, joined with the discs.
  void EndRows(Stepper& bandLo, Stepper& bandHi, i64 ya, i64 yb) {
    Stepper lo = kNoLowerBound, hi = kNoUpperBound;
    if (dx_ != 0) {
      const i64 ax = dx_ > 0 ? dx_ : -dx_;
      const N c = static_cast<N>(dy_) * (ya - y1_);
      const i64 rows = yb - ya + 1;
      lo = Make(dx_ > 0 ? -c + (ax - 1) : c - l2_ + (ax - 1), ax, slabStep_, rows);
      hi = Make(dx_ > 0 ? l2_ - c : c, ax, slabStep_, rows);
    }
    Stepper bLo = bandLo, bHi = bandHi;
    const Span span = MakeSpan();
    const bool vertical = dx_ == 0;
    const i64 x1 = x1_, y1 = y1_, x2 = x2_, y2 = y2_, reach = reach_;
    std::uint8_t* row = raster_.bits + ya * span.bytesPerLine;
    for (i64 y = ya; y <= yb; ++y, row += span.bytesPerLine) {
      i64 a = std::max(bLo.q, lo.q);
      i64 b = std::min(bHi.q, hi.q);
      if (a > b || (vertical && (y < y1 || y > y2))) {
        a = kFar;
        b = -kFar;
      }
      // The section of a convex shape is one interval, so the discs join by min and max.
      const i64 va = y - y1, vb = y - y2;
      if (va >= -reach && va <= reach) {
        const i64 h = HalfWidth(va);
        a = std::min(a, x1 - h);
        b = std::max(b, x1 + h);
      }
      if (vb >= -reach && vb <= reach) {
        const i64 h = HalfWidth(vb);
        a = std::min(a, x2 - h);
        b = std::max(b, x2 + h);
      }
      span.Fill(row, a, b);
      bLo.Step();
      bHi.Step();
      lo.Step();
      hi.Step();
    }
    bandLo = bLo;
    bandHi = bHi;
  }

  struct Span {
    i64 lastColumn;
    std::ptrdiff_t bytesPerLine;
    Rgb color;
    bool gray;

    void Fill(std::uint8_t* row, i64 lo, i64 hi) const {
      lo = std::max<i64>(lo, 0);
      hi = std::min(hi, lastColumn);
      if (lo > hi) {
        return;
      }
      std::uint8_t* p = row + 3 * lo;
      const std::size_t n = static_cast<std::size_t>(hi - lo + 1);
      if (gray) {
        FillBytes(p, 3 * n, color.red);
        return;
      }
      for (std::size_t i = 0; i < n; ++i, p += 3) {
        p[0] = color.red;
        p[1] = color.green;
        p[2] = color.blue;
      }
    }
  };

  Span MakeSpan() const { return {raster_.width - 1, raster_.bytesPerLine, color_, gray_}; }

  const RasterView& raster_;
  Rgb color_;
  bool gray_;
  i64 x1_, y1_, x2_, y2_;
  i64 dx_, dy_; // dy_ >= 0
  i64 w2_;      // width^2
  i64 reach_;   // floor(width / 2): rows and columns a disc spans on either side of its centre
  bool line_;   // false for a zero-length segment
  N l2_;        // |B - A|^2
  N k_;         // isqrt(width^2 * l2): the band is |2 cross(d, p - A)| <= k
  QuotRem<i64> bandStep_{}, slabStep_{};
  i64 innerTop_, innerBottom_;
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
  const i64 w = width < 1 ? 1 : width;
  const i64 reach = w / 2;
  const i64 top = std::max<i64>(i64{y1} - reach, 0);
  const i64 bottom = std::min<i64>(i64{y2} + reach, raster.height - 1);
  if (top > bottom || i64{std::max(x1, x2)} + reach < 0 ||
      i64{std::min(x1, x2)} - reach >= raster.width) {
    return;
  }
  auto small = [](std::int32_t c) { return c > -kSmallCoordinate && c < kSmallCoordinate; };
  if (w <= kSmallWidth && raster.width < kSmallCoordinate && small(x1) && small(y1) && small(x2) &&
      small(y2)) {
    Painter<false>(raster, x1, y1, x2, y2, w, color).Paint(top, bottom);
  } else {
    Painter<true>(raster, x1, y1, x2, y2, w, color).Paint(top, bottom);
  }
}

} // namespace pathplot
