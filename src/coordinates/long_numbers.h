// The long-number path: tokens as tools write them (%.17g, %.18e, %f), with up to 19 significant
// digits and an exponent, straight to their pixels in the exact path's own arithmetic. Private to
// the reader.
#pragma once

#include "coordinates/number.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pathplot {

// The exponent's digits the long path takes: with at most nine, N < 10^9 and the scale count
// stays inside 32 bits (ExponentWraps), so nothing wraps.
inline constexpr std::size_t kLongExponentDigits = 9;
static_assert(kIntegerPower[kLongExponentDigits] + kMaxToken <= INT32_MAX);

// The magnitude below which the long path gives a pixel: R then lies inside +-2^30, which neither
// the 64-bit range of R nor the origin's sums in 32 bits can leave. Nearer the edges the steps
// decide, which know the failures and the wrap.
inline constexpr double kLongPixelBound = 0x1p30;
static_assert(kLongPixelBound + 400 < 0x1p31 && kLongPixelBound + 300 < 0x1p31);
static_assert(0x1p64L * kExactPower[kExactPowers] < kDoubleLimit,
              "u * 10^M < 2^64 * 10^27 fits a double: ToDouble cannot fail");

// The pixel R(double(value)) of a token that begins at `start` and ends at d.end,
// when its value takes ExactValue's fast path: at most kExactDigits significant digits, scaled
// by 10^M with 0 <= M <= kExactPowers; a token of at most kMaxToken bytes, an exponent of at most
// kLongExponentDigits digits, a pixel of magnitude below kLongPixelBound; the caller sees that a
// low byte ends it. False for any other, which the steps take.
//
// Why it is exact: it computes what the exact path computes, operation for operation, leaving out
// only the operations that round nothing. The exact path rounds three times: the value w to
// extended precision, w to the double d, d to the integer R(d). ExactValue's fast path, taken
// here, shows that its w is the exact path's w, bit for bit: the digit loop and the power's loop
// are exact under these bounds, and the one scaling is made on the same operands in the same
// precision. d is then made from that w by the same conversion, to nearest with ties to even, and
// R by the same cvtsd2si. So no rounding is moved or merged, and no double rounding can differ:
// both paths round w to a double and the double to an integer in the same two steps. (d is not
// always the double nearest the decimal value, where w falls on a midpoint between two doubles;
// it is always the exact path's d, which is what counts.) The bounds only keep the failures and
// the wrap out: the token is read whole (kMaxToken), the exponent does not wrap, the value fits a
// double (|w| < 2^64 * 10^27), and R and the point's sums stay inside their ranges
// (kLongPixelBound).
inline bool LongPixel(const TDecimal& d, const unsigned char* start, std::int64_t& pixel) {
  if (d.Digits() == 0 || d.exponentDigits > kLongExponentDigits ||
      static_cast<std::size_t>(d.end - start) > kMaxToken)
    return false;
  const TScale m = ScaleOf(d);
  std::uint64_t u;
  if (m.count < 0 || m.count > static_cast<int>(kExactPowers) || !d.ExactSignificand(u))
    return false;
  const auto stored = static_cast<double>(ScaledExactly(u, d.negative, m));
  if (!(std::fabs(stored) < kLongPixelBound))
    return false;
  return RoundToInt64(stored, pixel);
}

} // namespace pathplot
