// A number of the coordinate file: token to extended value to surface pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pathplot {

// Numbers are built in x87 extended precision; the results are defined bit for bit by it.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format");

// The value of a decimal digit; 10 or more for any other byte.
inline unsigned DigitValue(unsigned char c) {
  return static_cast<unsigned>(c) - unsigned{'0'};
}

// A token is cut after this many bytes; the rest of it starts the next token.
inline constexpr std::size_t kMaxToken = 255;

// Value of a number token of at most kMaxToken bytes; false when it is malformed. Raises EOverflow
// for a value beyond the extended range.
bool ParseNumber(const unsigned char* token, std::size_t length, long double& value);

// The common token, a decimal number of at most 19 digits without exponent, parsed in one pass
// from b[i]; b[count] must be a sentinel byte at or below 0x20, which ends every scan. On success
// `i` moves past the token. False, with `i` unchanged, for anything else (an exponent, more digits,
// a stray byte, a token that reaches b[count]): that takes ParseNumber's road.
//
// It gives the same value as ParseNumber: the digits are exact in 64 bits, and 10^k for k < 20 is
// exact, as repeated multiplication makes it too, so one rounded division is the same rounding.
inline bool ParsePlainNumber(const unsigned char* b, std::size_t& i, std::size_t count,
                             long double& value) {
  static constexpr long double kExactPower[20] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                                  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                                  1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  std::size_t at = i;
  const bool negative = b[at] == '-';
  if (negative || b[at] == '+')
    ++at;
  const std::size_t first = at;
  std::uint64_t u = 0;
  for (unsigned d; (d = DigitValue(b[at])) < 10 && at - first < 19; ++at)
    u = u * 10 + d;
  std::size_t digits = at - first;
  std::size_t fraction = 0;
  if (b[at] == '.') {
    const std::size_t point = ++at;
    for (unsigned d; (d = DigitValue(b[at])) < 10 && digits < 19; ++at, ++digits)
      u = u * 10 + d;
    fraction = at - point;
  }
  if (digits == 0 || b[at] > 0x20 || at >= count)
    return false;
  i = at;
  long double r = static_cast<long double>(u);
  if (negative)
    r = -r;
  value = fraction == 0 ? r : r / kExactPower[fraction];
  return true;
}

// The common token straight to its pixel R(double(value)), in integer arithmetic: an optional
// sign, at most 7 integer digits, optionally a point and at most 7 fraction digits, no exponent,
// ended by a low byte. Gives the token's length, or 0 for any other token, which then takes the
// literal road (ParseNumber, ToDouble, RoundToInt64). It reads no further than the first low byte
// at or after b[0], so a sentinel behind the data bounds it; the caller sees to it that the byte
// that ends the token is data and not that sentinel.
//
// Why it is exact. The token's value is v = u / 10^m with u < 10^14 < 2^47 and m ≤ 7, so u and
// 10^m are exact and the literal road rounds twice: w = ext(v), then d = double(w); R(d) is the
// pixel. |v| < 10^7 < 2^24, where every half-integer h is exact in both formats. Rounding to
// nearest is monotone and keeps exact values, so d = v when v = h, and otherwise d lies on v's side
// of h or on h itself; it reaches h only if |v - h| is at most the two rounding errors together,
// below 2^24 * (2^-64 + 2^-53) < 2^-28. But v and h are multiples of 10^-m apart by at least
// 10^-7 > 2^-24. So d is on v's side of every half-integer, and R(d) = R(v): the integer part,
// plus one when the fraction is more than one half, or exactly one half and the integer part is
// odd (ties to even). Both roundings and R are symmetric, so the sign is applied last.
inline std::size_t ParseShortPixel(const unsigned char* b, std::int64_t& pixel) {
  const unsigned char* p = b + (b[0] == '-' || b[0] == '+');
  const unsigned char* const first = p;
  std::uint64_t whole = 0;
  for (unsigned d; (d = DigitValue(*p)) < 10; ++p)
    whole = whole * 10 + d;
  std::ptrdiff_t digits = p - first;
  if (digits > 7)
    return 0;
  if (*p == '.') {
    const unsigned char* const fraction = ++p;
    while (DigitValue(*p) < 10)
      ++p;
    const std::ptrdiff_t m = p - fraction;
    if (m > 7)
      return 0;
    digits += m;
    // The fraction against one half, from its first digit.
    if (m != 0 && fraction[0] >= '5') {
      bool half = fraction[0] == '5';
      for (std::ptrdiff_t k = 1; half && k < m; ++k)
        half = fraction[k] == '0';
      whole += !half || (whole & 1) != 0;
    }
  }
  if (digits == 0 || *p > 0x20)
    return 0;
  const auto r = static_cast<std::int64_t>(whole);
  pixel = b[0] == '-' ? -r : r;
  return static_cast<std::size_t>(p - b);
}

// The least magnitude that rounds to a double beyond the largest finite one: the largest double
// plus half its spacing (a tie, which goes to the even neighbour 2^1024).
inline constexpr long double kDoubleLimit = 0x1p1024L - 0x1p970L;

[[noreturn]] void RaiseNumberOverflow();

// The coordinate as the double it is stored in; raises EOverflow beyond the double range.
inline double ToDouble(long double v) {
  if (!(std::fabs(v) < kDoubleLimit))
    RaiseNumberOverflow();
  return static_cast<double>(v);
}

// R: nearest integer, ties to even; false outside the signed 64-bit range. Doubles beyond 2^52
// are integers already, so testing the range before rounding is the same as after.
inline bool RoundToInt64(double v, std::int64_t& r) {
  if (!(v >= -0x1p63 && v < 0x1p63))
    return false;
#if defined(__SSE2__)
  r = _mm_cvtsd_si64(_mm_set_sd(v)); // rounds by the current mode: to nearest, ties to even
#else
  r = static_cast<std::int64_t>(std::nearbyint(v));
#endif
  return true;
}

// The surface coordinate: r moved to `origin`, reduced to 32 bits (it wraps around).
inline std::int32_t ToSurface(std::int64_t r, std::int64_t origin) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r) +
                                                              static_cast<std::uint64_t>(origin)));
}

} // namespace pathplot
