// The stroke of a segment from A to B, `width` w wide with round caps, is the capsule of points
// within w / 2 of the segment. A pixel is painted when its centre p (pixel centres sit at integer
// coordinates) satisfies, with d = B - A and L^2 = d.d,
//   4 |p - A|^2 <= w^2, or 4 |p - B|^2 <= w^2,
//   or L^2 > 0 and 0 <= (p - A).d <= L^2 and 4 cross(d, p - A)^2 <= w^2 L^2,
// decided in exact integers. Each row's section of the capsule is one interval: short strokes take
// theirs from stamps that the rule itself tabulates; the others find it from the band
// |2 cross(d, p - A)| <= isqrt(w^2 L^2), the slab between the ends and the two discs.
#include "raster/stroke.h"

#include "system/system.h"

#include <algorithm>
#include <array>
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

// The rule above for a pixel at (u, v) from A, in plain 64-bit arithmetic: for short segments and
// narrow pens every product is small.
constexpr bool InCapsule(i64 u, i64 v, i64 dx, i64 dy, i64 w) {
  const i64 w2 = w * w;
  if (4 * (u * u + v * v) <= w2 || 4 * ((u - dx) * (u - dx) + (v - dy) * (v - dy)) <= w2)
    return true;
  const i64 l2 = dx * dx + dy * dy;
  const i64 dot = u * dx + v * dy;
  const i64 cross = dx * v - dy * u;
  return l2 > 0 && dot >= 0 && dot <= l2 && 4 * cross * cross <= w2 * l2;
}

// Strokes with |dx| <= kStampReach, 0 <= dy <= kStampReach and a width up to kStampWidth, the
// common case for a path of many short steps, are painted from stamps: each row's interval of
// columns relative to A, from w / 2 rows above A to w / 2 rows below B. The compiler works them
// out from the rule.
constexpr int kStampReach = 8;
constexpr int kStampWidth = 5;
constexpr int kStampRows = kStampReach + 2 * (kStampWidth / 2) + 1;

struct TStamp {
  int rows;
  std::array<std::int8_t, kStampRows> left, right;
};

// stamps[w - 1][dy][dx + kStampReach]
using TStampTable =
    std::array<std::array<std::array<TStamp, 2 * kStampReach + 1>, kStampReach + 1>, kStampWidth>;

constexpr TStamp StampOf(int dx, int dy, int w) {
  const int reach = w / 2;
  TStamp stamp{};
  stamp.rows = dy + 2 * reach + 1;
  for (int row = 0; row < stamp.rows; ++row) {
    const int v = row - reach;
    int left = 1, right = 0; // empty
    for (int u = std::min(0, dx) - reach; u <= std::max(0, dx) + reach; ++u) {
      if (InCapsule(u, v, dx, dy, w)) {
        if (left > right) {
          left = u;
        } else if (u != right + 1) {
          throw "a row of a convex shape is one interval"; // stops the compilation
        }
        right = u;
      }
    }
    stamp.left[static_cast<std::size_t>(row)] = static_cast<std::int8_t>(left);
    stamp.right[static_cast<std::size_t>(row)] = static_cast<std::int8_t>(right);
  }
  return stamp;
}

constexpr TStampTable TabulateStamps() {
  TStampTable table{};
  for (int w = 1; w <= kStampWidth; ++w) {
    for (int dy = 0; dy <= kStampReach; ++dy) {
      auto& row = table[static_cast<std::size_t>(w) - 1][static_cast<std::size_t>(dy)];
      for (std::size_t column = 0; column < row.size(); ++column)
        row[column] = StampOf(static_cast<int>(column) - kStampReach, dy, w);
    }
  }
  return table;
}

constexpr TStampTable kStamps = TabulateStamps();

// Rows are handled in runs of at most this many, so that every bound a run steps through stays
// far inside 64 bits (slopes are below 2^34 pixels per row).
constexpr i64 kMaxRun = i64{1} << 24;
// Stands for "unbounded" in a row interval; far beyond any raster coordinate.
constexpr i64 kFar = i64{1} << 62;
// Segments whose coordinates and width stay below these keep every product below 2^52, so plain
// 64-bit arithmetic and exact double estimates serve.
constexpr i64 kSmallCoordinate = i64{1} << 22;
constexpr i64 kSmallWidth = 64;

template <typename N> struct TQuotRem {
  N q;
  i64 r;
};

// floor(n / d) and its remainder in [0, d), for |n| < 2^52 and 0 < d < 2^34, without a hardware
// division. Both operands are exact doubles and the quotient is correctly rounded, so rounding
// never carries it past an integer: its truncation is the floor or one more, which the sign of
// the exact remainder tells apart.
TQuotRem<i64> FloorDiv(i64 n, i64 d) {
  i64 q = static_cast<i64>(static_cast<double>(n) / static_cast<double>(d));
  i64 r = n - q * d;
  // Branch-free form of
  //   if (r < 0) {
  //     --q;
  //     r += d;
  //   }
  const i64 over = r >> 63; // all ones when r < 0
  q += over;                // if (r < 0) --q;
  r += d & over;            // if (r < 0) r += d;
  return {q, r};
}

TQuotRem<i128> FloorDiv(i128 n, i64 d) {
  constexpr i64 kSmall = i64{1} << 52;
  if (n > -kSmall && n < kSmall) {
    const TQuotRem<i64> small = FloorDiv(static_cast<i64>(n), d);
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

// ceil(n / d) for d > 0.
template <typename N> N CeilDiv(N n, i64 d) {
  return FloorDiv(n + (d - 1), d).q;
}

// The largest k with k * k <= m, from a correctly rounded root of m correctly rounded: that root
// is never below the largest k (near a square, both roundings stay within half a unit of the
// last place of k) and less than one above the true root while the root stays below 2^50 for
// doubles, 2^63.5 for extended precision. One step down makes it exact.
u64 ISqrt(u64 m) { // m < 2^62
  // Signed conversions: m < 2^62 fits, and they are single instructions.
  const u64 k =
      static_cast<u64>(static_cast<i64>(std::sqrt(static_cast<double>(static_cast<i64>(m)))));
  return k - (k * k > m); // if (k * k > m) --k;
}

u128 ISqrt(u128 m) { // m < 2^127
  if (m < (u128{1} << 62))
    return ISqrt(static_cast<u64>(m));
  // long double: the x87 unit at its 64-bit significand (system/system.h).
  const u128 k = static_cast<u64>(std::sqrt(static_cast<long double>(m)));
  return k - (k * k > m); // if (k * k > m) --k;
}

// A bound floor((n0 + k * s) / d) on the columns of row k, stepped from row to row without
// dividing: q is the bound as an absolute column, r the remainder.
struct TColumnBound {
  i64 q, r, qs, rs, d;
  // Branch-free, since the carry is as good as random for most slopes, form of
  //   q += qs;
  //   r += rs;
  //   if (r >= d) {
  //     ++q;
  //     r -= d;
  //   }
  void Step() {
    r += rs;
    const bool carry = r >= d;
    r -= carry ? d : 0; // if (r >= d) r -= d;
    q += qs + carry;    // q += qs; if (r >= d) ++q;
  }
};
// Fixed bounds left and right of every column.
constexpr TColumnBound kFarLeft{-kFar, 0, 0, 0, 1};
constexpr TColumnBound kFarRight{kFar, 0, 0, 0, 1};

// The columns left..right of one row; empty when left > right.
struct TRowInterval {
  i64 left, right;

  // The one empty interval that `|` passes over.
  static constexpr TRowInterval Empty() { return {kFar, -kFar}; }

  // Intersection.
  TRowInterval operator&(TRowInterval other) const {
    const i64 l = std::max(left, other.left), r = std::min(right, other.right);
    // Branch-free form of: return l > r ? Empty() : TRowInterval{l, r};
    const bool empty = l > r;
    return {empty ? kFar : l, empty ? -kFar : r};
  }
  // The smallest interval holding both: their union whenever they overlap or touch, as the
  // pieces of one row of a convex shape do.
  TRowInterval operator|(TRowInterval other) const {
    return {std::min(left, other.left), std::max(right, other.right)};
  }
};

// std::memset(p, pattern & 0xFF, len) for len a positive multiple of 3. Short spans, the common
// case for steep strokes, avoid the call: two stores from both ends, which overlap in the middle,
// cover any length from one to two times their size.
inline void FillBytes(std::uint8_t* p, std::size_t len, u64 pattern) {
  if (len > 32) {
    std::memset(p, static_cast<std::uint8_t>(pattern), len);
    return;
  }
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
  } else { // len == 3
    std::memcpy(p, &pattern, 2);
    std::memcpy(p + 2, &pattern, 1);
  }
}

// The rows of a 24-bit raster: writes a row's columns lo..hi in one colour, clipped to the
// raster.
struct TRgbSpans {
  using Row = std::uint8_t*;
  std::uint8_t* bits;
  i64 width, height;
  i64 lastColumn;
  std::ptrdiff_t bytesPerLine;
  TRgb color;
  bool gray;
  u64 pattern; // the gray level in every byte

  TRgbSpans(const TRasterView& raster, TRgb c)
      : bits(raster.bits), width(raster.width), height(raster.height), lastColumn(raster.width - 1),
        bytesPerLine(raster.bytesPerLine), color(c), gray(c.red == c.green && c.green == c.blue),
        pattern(0x0101010101010101ull * c.red) {}

  Row RowAt(i64 y) const { return bits + y * bytesPerLine; }
  Row Next(Row row) const { return row + bytesPerLine; }

  void Write(Row row, i64 lo, i64 hi) const {
    lo = std::max<i64>(lo, 0);
    hi = std::min(hi, lastColumn);
    if (lo > hi)
      return;
    std::uint8_t* p = row + 3 * lo;
    const std::size_t n = static_cast<std::size_t>(hi - lo + 1);
    if (gray) {
      FillBytes(p, 3 * n, pattern);
      return;
    }
    for (std::size_t i = 0; i < n; ++i, p += 3) {
      p[0] = color.red;
      p[1] = color.green;
      p[2] = color.blue;
    }
  }
};

// The rows of a 1-bit raster: sets the bits of a row's columns lo..hi, clipped to the raster.
struct TBitSpans {
  using Row = u64*;
  u64* words;
  i64 width, height;
  i64 lastColumn;
  std::ptrdiff_t wordsPerLine;

  explicit TBitSpans(const TBitRasterView& raster)
      : words(raster.words), width(raster.width), height(raster.height),
        lastColumn(raster.width - 1), wordsPerLine(raster.wordsPerLine) {}

  Row RowAt(i64 y) const { return words + y * wordsPerLine; }
  Row Next(Row row) const { return row + wordsPerLine; }

  void Write(Row row, i64 lo, i64 hi) const {
    lo = std::max<i64>(lo, 0);
    hi = std::min(hi, lastColumn);
    if (lo > hi)
      return;
    const i64 first = lo >> 6, last = hi >> 6;
    const u64 head = ~u64{0} << (lo & 63);        // columns lo.. of the first word
    const u64 tail = ~u64{0} >> (63 - (hi & 63)); // columns ..hi of the last word
    if (first == last) {
      row[first] |= head & tail;
      return;
    }
    row[first] |= head;
    for (i64 i = first + 1; i < last; ++i) {
      row[i] = ~u64{0};
    }
    row[last] |= tail;
  }
};

// Paints a short stroke from its stamp; rows and columns outside the raster are skipped.
template <typename TSpans>
void PaintStamp(const TSpans span, i64 x1, i64 y1, const TStamp& stamp, i64 reach) {
  const i64 top = y1 - reach; // the stamp's first row
  const i64 first = std::max<i64>(0, -top);
  const i64 last = std::min<i64>(stamp.rows, span.height - top) - 1;
  if (first > last)
    return;
  typename TSpans::Row row = span.RowAt(top + first);
  for (i64 i = first; i <= last; ++i, row = span.Next(row)) {
    const std::size_t at = static_cast<std::size_t>(i);
    span.Write(row, x1 + stamp.left[at], x1 + stamp.right[at]);
  }
}

// Any stroke, row by row. With u = x - x1 and v = y - y1 for the pixel (x, y), the rule's parts
// are, as intervals of u in row v:
//   band   |2 cross(d, p - A)| <= k, k = isqrt(w^2 L^2): for dy > 0
//          ceil((2 dx v - k) / 2dy) <= u <= floor((2 dx v + k) / 2dy);
//   slab   0 <= (p - A).d <= L^2: for dx > 0
//          ceil(-dy v / dx) <= u <= floor((L^2 - dy v) / dx), and mirrored for dx < 0;
//   discs  |x - x1| <= h(y - y1) and |x - x2| <= h(y - y2), h(v) the largest h with
//          4 (h^2 + v^2) <= w^2;
// and every row paints
//   row = (band ∩ slab ∩ raster) ∪ disc A ∪ disc B.
// The band's and the slab's bounds step from row to row without dividing. kWide takes 128-bit
// products, for far-off ends and wide pens.
template <bool kWide, typename TSpans> class TCapsuleRasteriser {
  using N = std::conditional_t<kWide, i128, i64>;

public:
  TCapsuleRasteriser(const TSpans& spans, i64 x1, i64 y1, i64 x2, i64 y2, i64 w)
      : span_(spans), x1_(x1), y1_(y1), x2_(x2), y2_(y2), dx_(x2 - x1), dy_(y2 - y1), w2_(w * w),
        reach_(w / 2) {
    l2_ = static_cast<N>(dx_) * dx_ + static_cast<N>(dy_) * dy_;
    using U = std::conditional_t<kWide, u128, u64>;
    k_ = static_cast<N>(ISqrt(static_cast<U>(l2_) * static_cast<U>(w2_)));
    if (dy_ > 0)
      bandStep_ = FloorDiv(2 * dx_, 2 * dy_);
    if (dx_ != 0)
      slabStep_ = FloorDiv(dx_ > 0 ? -dy_ : dy_, dx_ > 0 ? dx_ : -dx_);
    tableSize_ = std::min(reach_ + 1, kTable);
    TabulateHalfWidths();
    // Rows further than `reach` from both end rows lie strictly between the ends: there the band
    // alone decides and the discs do not reach. A zero-length segment has no band or slab (their
    // formulas would hold everywhere): it paints its disc alone, for width 3 the 3 x 3 dot.
    const bool zeroLength = dx_ == 0 && dy_ == 0;
    bandOnlyTop_ = y1_ + reach_ + 1;
    bandOnlyBottom_ = y2_ - reach_ - 1;
    if (zeroLength || bandOnlyTop_ > bandOnlyBottom_) {
      bandOnlyTop_ = kFar;
      bandOnlyBottom_ = kFar - 1;
    }
  }

  // Paints rows top..bottom, all inside the raster.
  void Paint(i64 top, i64 bottom) {
    if (dx_ != 0 && dy_ > 0 &&
        (std::min(x1_, x2_) - reach_ < 0 || std::max(x1_, x2_) + reach_ >= span_.width)) {
      // The stroke lies inside its band, so rows where the band misses columns 0..W-1 stay empty;
      // skipping them keeps the work to the visible part.
      const auto [first, last] = RowsWhereBandMeetsRaster();
      // Clamped into [top - 1, bottom + 1] first: far-off bands give rows beyond 64 bits.
      const N newTop = std::clamp<N>(first, top, bottom + 1);
      const N newBottom = std::clamp<N>(last, top - 1, bottom);
      top = static_cast<i64>(newTop);
      bottom = static_cast<i64>(newBottom);
    }
    for (i64 start = top; start <= bottom; start += kMaxRun)
      Run(start, std::min(bottom, start + kMaxRun - 1));
  }

private:
  static constexpr i64 kTable = kSmallWidth / 2 + 1;

  // Half widths of the disc per row offset, from the widest row outwards.
  void TabulateHalfWidths() {
    i64 h = reach_;
    for (i64 v = 0; v < tableSize_; ++v) {
      while (4 * (h * h + v * v) > w2_)
        --h;
      table_[v] = h;
    }
  }

  // The first and last row in which the band meets a column 0..W-1, for dx != 0 and dy > 0. In
  // row v from y1, with D = 2 dy, the band's right edge has reached column 0 where
  // 2 dx v + k >= -x1 D, and its left edge is still left of the last column where
  // 2 dx v - k <= (W - 1 - x1) D.
  std::pair<N, N> RowsWhereBandMeetsRaster() const {
    const N d = 2 * dy_;
    const N toFirstColumn = -static_cast<N>(x1_) * d - k_;
    const N toLastColumn = static_cast<N>(span_.width - 1 - x1_) * d + k_;
    if (dx_ > 0) { // moving right as v grows
      return {y1_ + CeilDiv(toFirstColumn, 2 * dx_), y1_ + FloorDiv(toLastColumn, 2 * dx_).q};
    }
    return {y1_ + CeilDiv(-toLastColumn, -2 * dx_), y1_ + FloorDiv(-toFirstColumn, -2 * dx_).q};
  }

  i64 HalfWidth(i64 v) const {
    v = v < 0 ? -v : v;
    if (!kWide || v < tableSize_) { // narrow pens fit the table
      return table_[v];
    }
    // Columns u with 4 (u^2 + v^2) <= width^2, i.e. |2u| <= isqrt(width^2 - 4 v^2).
    return static_cast<i64>(ISqrt(static_cast<u64>(w2_ - 4 * v * v)) / 2);
  }

  TRowInterval Disc(i64 x, i64 v) const {
    const i64 h = HalfWidth(v);
    return {x - h, x + h};
  }

  // The bound floor(n / d) at the first of `rows` rows, stepping by `step` per row.
  TColumnBound FloorBound(N n, i64 d, const TQuotRem<i64>& step, i64 rows) const {
    const TQuotRem<N> start = FloorDiv(n, d);
    const N x = x1_ + start.q;
    // Over the run the bound moves by at most `drift`; a bound that stays off one side of the
    // raster all the while is pinned just outside it, which clips the same.
    const i64 drift = rows * ((step.q < 0 ? -step.q : step.q) + 1);
    if (x + drift < 0) {
      return {-1, 0, 0, 0, 1};
    }
    if (x - drift >= span_.width) {
      return {span_.width, 0, 0, 0, 1};
    }
    return {static_cast<i64>(x), start.r, step.q, step.r, d};
  }

  // The bound ceil(n / d), as floor((n + d - 1) / d), which steps like any floor.
  TColumnBound CeilBound(N n, i64 d, const TQuotRem<i64>& step, i64 rows) const {
    return FloorBound(n + (d - 1), d, step, rows);
  }

  // Rows ya..yb: the end rows above the band's own rows, those rows, and the end rows below.
  void Run(i64 ya, i64 yb) {
    // A horizontal stroke's band is a range of rows, not of columns; the discs, joined, cover
    // those rows exactly, so its band is left empty.
    TColumnBound bandLeft = kFarRight, bandRight = kFarLeft;
    if (dy_ > 0) {
      const N c = static_cast<N>(2 * dx_) * (ya - y1_);
      const i64 rows = yb - ya + 1;
      bandLeft = CeilBound(c - k_, 2 * dy_, bandStep_, rows);
      bandRight = FloorBound(c + k_, 2 * dy_, bandStep_, rows);
    }
    EndRows(bandLeft, bandRight, ya, std::min(yb, bandOnlyTop_ - 1));
    BandRows(bandLeft, bandRight, std::max(ya, bandOnlyTop_), std::min(yb, bandOnlyBottom_));
    EndRows(bandLeft, bandRight, std::max(ya, bandOnlyBottom_ + 1), yb);
  }

  // Rows between the ends: the band alone. The row loops work on local copies: pixel stores are
  // byte stores, which the compiler must assume may alias anything reached through a pointer or
  // reference.
  void BandRows(TColumnBound& bandLeft, TColumnBound& bandRight, i64 ya, i64 yb) {
    if (ya > yb)
      return;
    TColumnBound left = bandLeft, right = bandRight;
    const TSpans span = span_;
    typename TSpans::Row row = span.RowAt(ya);
    for (i64 y = ya; y <= yb; ++y, row = span.Next(row)) {
      span.Write(row, left.q, right.q);
      left.Step();
      right.Step();
    }
    bandLeft = left;
    bandRight = right;
  }

  // The slab's bounds from row ya on, over `rows` rows. A vertical stroke's slab is a range of
  // rows, y1..y2, each one whole: its column bounds are unbounded.
  std::pair<TColumnBound, TColumnBound> SlabBounds(i64 ya, i64 rows) const {
    if (dx_ == 0) {
      return {kFarLeft, kFarRight};
    }
    const i64 ax = dx_ > 0 ? dx_ : -dx_;
    const N c = static_cast<N>(dy_) * (ya - y1_);
    if (dx_ > 0) {
      return {CeilBound(-c, ax, slabStep_, rows), FloorBound(l2_ - c, ax, slabStep_, rows)};
    }
    return {CeilBound(c - l2_, ax, slabStep_, rows), FloorBound(c, ax, slabStep_, rows)};
  }

  // A row near an end, by the whole formula. Band and slab count by their part on the raster
  // alone: bounds pinned outside the raster keep that part but not what lies beyond, where two
  // pinned bounds can meet though the true ones do not.
  TRowInterval RowNearEnd(i64 y, TRowInterval band, TRowInterval slab) const {
    if (dx_ == 0 && (y < y1_ || y > y2_)) {
      slab = TRowInterval::Empty(); // a vertical stroke's slab is the rows y1..y2
    }
    TRowInterval row = band & slab & TRowInterval{0, span_.lastColumn};
    // Rows run from y1 - reach to y2 + reach: only the far side of each disc needs a test.
    if (y - y1_ <= reach_)
      row = row | Disc(x1_, y - y1_);
    if (y - y2_ >= -reach_)
      row = row | Disc(x2_, y - y2_);
    return row;
  }

  void EndRows(TColumnBound& bandLeft, TColumnBound& bandRight, i64 ya, i64 yb) {
    if (ya > yb)
      return;
    auto [slabLeft, slabRight] = SlabBounds(ya, yb - ya + 1);
    TColumnBound left = bandLeft, right = bandRight;
    const TSpans span = span_;
    typename TSpans::Row row = span.RowAt(ya);
    for (i64 y = ya; y <= yb; ++y, row = span.Next(row)) {
      const TRowInterval paint = RowNearEnd(y, {left.q, right.q}, {slabLeft.q, slabRight.q});
      span.Write(row, paint.left, paint.right);
      left.Step();
      right.Step();
      slabLeft.Step();
      slabRight.Step();
    }
    bandLeft = left;
    bandRight = right;
  }

  TSpans span_;
  i64 x1_, y1_, x2_, y2_;
  i64 dx_, dy_; // dy_ >= 0
  i64 w2_;      // width^2
  i64 reach_;   // floor(width / 2): rows and columns a disc spans on either side of its centre
  N l2_;        // |B - A|^2
  N k_;         // isqrt(width^2 * l2): the band is |2 cross(d, p - A)| <= k
  TQuotRem<i64> bandStep_{}, slabStep_{};
  i64 bandOnlyTop_, bandOnlyBottom_; // the rows far from both ends; none when top > bottom
  i64 tableSize_;
  i64 table_[kTable];
};

// Any stroke, clipped to the raster's rows; makeSpans() gives the raster's row writer. Kept out of
// line: its frame is large, and the short strokes that stamps paint should not pay for setting it
// up.
template <typename MakeSpans>
[[gnu::noinline]] void StrokeCapsule(const MakeSpans& makeSpans, i64 width, i64 height,
                                     std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                     std::int32_t y2, i64 w) {
  const i64 reach = w / 2;
  const i64 top = std::max<i64>(i64{y1} - reach, 0);
  const i64 bottom = std::min<i64>(i64{y2} + reach, height - 1);
  if (top > bottom || i64{std::max(x1, x2)} + reach < 0 || i64{std::min(x1, x2)} - reach >= width)
    return;
  using TSpans = decltype(makeSpans());
  auto small = [](std::int32_t c) { return c > -kSmallCoordinate && c < kSmallCoordinate; };
  if (w <= kSmallWidth && width < kSmallCoordinate && small(x1) && small(y1) && small(x2) &&
      small(y2)) {
    TCapsuleRasteriser<false, TSpans>(makeSpans(), x1, y1, x2, y2, w).Paint(top, bottom);
  } else {
    TCapsuleRasteriser<true, TSpans>(makeSpans(), x1, y1, x2, y2, w).Paint(top, bottom);
  }
}

// The stroke on a raster of width x height pixels; the row writer is made only once the stroke is
// known to touch the raster.
template <typename MakeSpans>
void Stroke(const MakeSpans& makeSpans, i64 width, i64 height, std::int32_t x1, std::int32_t y1,
            std::int32_t x2, std::int32_t y2, int penWidth) {
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const i64 w = penWidth < 1 ? 1 : penWidth;
  const i64 dx = i64{x2} - x1, dy = i64{y2} - y1;
  if (w <= kStampWidth && dy <= kStampReach && dx >= -kStampReach && dx <= kStampReach) {
    const TStamp& stamp = kStamps[static_cast<std::size_t>(w - 1)][static_cast<std::size_t>(dy)]
                                 [static_cast<std::size_t>(dx + kStampReach)];
    PaintStamp(makeSpans(), x1, y1, stamp, w / 2);
    return;
  }
  StrokeCapsule(makeSpans, width, height, x1, y1, x2, y2, w);
}

} // namespace

void StrokeSegment(const TRasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width, TRgb color) {
  UseFloatingPointSetting();
  if (raster.bits == nullptr || raster.width <= 0 || raster.height <= 0)
    return;
  Stroke([&raster, color] { return TRgbSpans(raster, color); }, raster.width, raster.height, x1, y1,
         x2, y2, width);
}

void StrokeSegment(const TBitRasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width) {
  UseFloatingPointSetting();
  if (raster.words == nullptr || raster.width <= 0 || raster.height <= 0)
    return;
  Stroke([&raster] { return TBitSpans(raster); }, raster.width, raster.height, x1, y1, x2, y2,
         width);
}

} // namespace pathplot
