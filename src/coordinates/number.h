// A number token of the coordinate file: one scan of its grammar into TDecimal, its exact value,
// and the double and pixel made of it. The fast paths to a pixel are in short_numbers.h (plain
// tokens, with SSE2 and AVX2) and long_numbers.h (up to 19 significant digits, with exponents).
// Private to the reader.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace pathplot {

// Numbers are built in x87 extended precision; the results are defined bit for bit by it. The
// machine is x86-64, which always has SSE2; the reader uses both.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format");
#if !defined(__SSE2__)
#error "the reader needs SSE2, which every x86-64 processor has"
#endif

// The value of a decimal digit; 10 or more for any other byte.
inline unsigned DigitValue(unsigned char c) {
  return static_cast<unsigned>(c) - unsigned{'0'};
}

// A token is cut after this many bytes; the rest of it starts the next token.
inline constexpr std::size_t kMaxToken = 255;

// Up to this many significant digits, the digits as one integer are below 2^64, which both the
// 64-bit integers and the 64-bit significand of the extended format hold exactly.
inline constexpr std::size_t kExactDigits = 19;

// What one scan of a token's grammar found:
//   [+|-] digits [. digits] [(e|E) [+|-] digits]
// The scan stops at the first byte that cannot go on with the grammar. The token is well formed
// when the scan stopped at the token's end and found at least one digit before the exponent.
struct TDecimal {
  const unsigned char* integer =
      nullptr;                        // the first integer digit; the fraction's follow the point
  const unsigned char* end = nullptr; // where the scan stopped
  std::size_t integerDigits = 0;
  std::size_t fractionDigits = 0;
  // The integer digits and the fraction digits, each read as an integer; exact while there are
  // at most kExactDigits of them. Two sums, not one: neither waits for the other.
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  // The exponent's digits, read modulo 2^32 without any check: a longer one wraps.
  std::uint32_t exponent = 0;
  std::size_t exponentDigits = 0; // they stand right before `end`
  bool negative = false;
  bool exponentNegative = false;
  bool hasExponent = false;

  std::size_t Digits() const { return integerDigits + fractionDigits; }
  // All the digits as one integer; exact while Digits() <= kExactDigits.
  std::uint64_t Significand() const;
  // All the digits as one integer in u, when at most kExactDigits of them are significant: leading
  // zeros, before the point and behind it, are not. False when more are.
  bool ExactSignificand(std::uint64_t& u) const;
  // Well formed, given that the token ends at `tokenEnd`.
  bool WellFormed(const unsigned char* tokenEnd) const { return Digits() != 0 && end == tokenEnd; }
};

// 10^k, k <= kExactDigits.
inline constexpr auto kIntegerPower = [] {
  std::array<std::uint64_t, kExactDigits + 1> p{1};
  for (std::size_t k = 1; k < p.size(); ++k)
    p[k] = p[k - 1] * 10;
  return p;
}();
static_assert(kIntegerPower[kExactDigits] / 10 == kIntegerPower[kExactDigits - 1] &&
                  kIntegerPower[kExactDigits] > UINT64_MAX / 10,
              "10^19 - 1 fits 64 bits, and 19 is the most digits that always do");

// 5^k, as long as it fits 64 bits.
constexpr std::uint64_t PowerOfFive(std::size_t k) {
  std::uint64_t p = 1;
  for (; k != 0; --k)
    p *= 5;
  return p;
}

// Up to this k, 10^k = 2^k * 5^k is exact in the extended format, its significand 5^k being
// below 2^64; so is every product of the loop p <- p * 10 that makes it from 1.
inline constexpr std::size_t kExactPowers = 27;
static_assert(PowerOfFive(kExactPowers) / 5 == PowerOfFive(kExactPowers - 1) &&
                  PowerOfFive(kExactPowers) > UINT64_MAX / 5,
              "5^27 fits 64 bits, 5^28 does not");

// 10^k, k <= kExactPowers, exact.
inline constexpr auto kExactPower = [] {
  std::array<long double, kExactPowers + 1> p{1};
  for (std::size_t k = 1; k < p.size(); ++k)
    p[k] = p[k - 1] * 10;
  return p;
}();
static_assert(kExactPower[kExactDigits] == static_cast<long double>(kIntegerPower[kExactDigits]) &&
                  kExactPower[kExactPowers] == 1e27L,
              "the products are the powers, unrounded");

inline constexpr std::uint64_t kEightDigitsPower = kIntegerPower[8];

// Eight bytes at p, the first in the lowest byte, as x86 is little-endian.
inline std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The values of the eight bytes of w less '0' (digits' values where they are digits): the value
// of the eight as digits, the first the most significant. Pairs, then fours, then the eight, each
// step a multiply-add of two halves; every partial sum is exact, below 10^8.
inline std::uint64_t EightDigitsValue(std::uint64_t t) {
  constexpr std::uint64_t kLowBytes = 0x000000FF000000FF;
  t = t * 10 + (t >> 8); // byte pairs: 10 * first + second in every other byte
  return (((t & kLowBytes) * (100 + (std::uint64_t{1000000} << 32))) +
          (((t >> 16) & kLowBytes) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

// The run of digits at p: u <- u * 10 + digit for each, modulo 2^64; gives the byte behind them.
// With kEights, eight bytes at a time: the run's digits among them, n of them, are its next ones,
// and u <- u * 10^n + their value is the same sum modulo 2^64. That pays on long runs only: on
// short and 9-digit tokens it measured no faster, the byte loop's branches being predicted where
// the multiply-add is one long chain. kEights loads 8 bytes from p and from every eighth digit
// behind it: 7 bytes behind the byte that stops the run may be loaded.
template <bool kEights = false>
[[gnu::always_inline]] inline const unsigned char* ScanDigits(const unsigned char* p,
                                                              std::uint64_t& u) {
  if constexpr (kEights) {
    for (;;) {
      const std::uint64_t t = Load8(p) - 0x3030303030303030;
      // The high bit of each byte that is no digit: its t is above 9, so that t + 0x76 reaches
      // 0x80 (or passes 0xFF, where t has the bit itself), or it wrapped below 0 and has the bit.
      // Borrows of the subtraction and carries of the sum pass into the next byte up only from a
      // byte that is no digit, so the lowest such bit is always right, and the t of the digits
      // below it are their values.
      const std::uint64_t other = ((t + 0x7676767676767676) | t) & 0x8080808080808080;
      if (other == 0) {
        u = u * kEightDigitsPower + EightDigitsValue(t);
        p += 8;
        continue;
      }
      const auto n = static_cast<unsigned>(__builtin_ctzll(other)) / 8; // the digits, 0 to 7
      if (n != 0) // the n digits on top, below them zeros: leading zeros of the same value
        u = u * kIntegerPower[n] + EightDigitsValue(t << (64 - 8 * n));
      return p + n;
    }
  }
  for (unsigned v; (v = DigitValue(*p)) < 10; ++p)
    u = u * 10 + v;
  return p;
}

// Scans the grammar from p. A byte that stops it must follow: a low byte (at or below 0x20)
// after the data, as the block's sentinel is, bounds every scan. The integers wrap where they are
// not exact; the evaluators look at the digit counts before they use them. kEights scans the
// digits eight at a time (ScanDigits), with the same result, where 8 bytes may be loaded from
// every byte up to the stopping one.
template <bool kEights = false>
[[gnu::always_inline]] inline TDecimal ScanDecimal(const unsigned char* p) {
  TDecimal d;
  d.negative = *p == '-';
  p += *p == '-' || *p == '+';
  d.integer = p;
  p = ScanDigits(p, d.whole); // few, as tools write numbers
  d.integerDigits = static_cast<std::size_t>(p - d.integer);
  if (*p == '.') {
    const unsigned char* const fraction = ++p;
    p = ScanDigits<kEights>(p, d.fraction);
    d.fractionDigits = static_cast<std::size_t>(p - fraction);
  }
  if ((*p | 0x20) == 'e') { // 'e' or 'E'
    const unsigned char* q = p + 1;
    const bool negative = *q == '-';
    q += *q == '-' || *q == '+';
    if (DigitValue(*q) < 10) { // else the exponent is no part of the grammar: the scan stops at it
      std::uint64_t n = 0;
      const unsigned char* const digits = q;
      q = ScanDigits(q, n);
      d.exponentDigits = static_cast<std::size_t>(q - digits);
      d.exponent = static_cast<std::uint32_t>(n); // modulo 2^32, as the sum wraps
      d.exponentNegative = negative;
      d.hasExponent = true;
      p = q;
    }
  }
  d.end = p;
  return d;
}

inline std::uint64_t TDecimal::Significand() const {
  return whole * kIntegerPower[fractionDigits] + fraction;
}

// LongSignificand for more than kExactDigits digits, out of line.
bool LongSignificand(const TDecimal& d, std::uint64_t& u);

inline bool TDecimal::ExactSignificand(std::uint64_t& u) const {
  if (Digits() <= kExactDigits) {
    u = Significand();
    return true;
  }
  return LongSignificand(*this, u);
}

// The scale count M and its direction, in the wrapping 32-bit arithmetic of the number's value.
struct TScale {
  std::int32_t count; // M; at or below 0 nothing is scaled
  bool down;
};

inline TScale ScaleOf(const TDecimal& d) {
  // Tokens that reach here hold at most kMaxToken bytes: the count fits.
  const auto fraction = static_cast<std::uint32_t>(d.fractionDigits);
  if (d.exponentNegative)
    return {static_cast<std::int32_t>(d.exponent + fraction), true};
  const auto m = static_cast<std::int32_t>(d.exponent - fraction);
  if (m >= 0)
    return {m, false};
  return {static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m)), true};
}

// ExponentWraps for an exponent of ten digits or more, out of line.
bool LongExponentWraps(const TDecimal& d);

// Whether the exponent, or the scale count made from it and the fraction digits, leaves the signed
// 32-bit range in which they are formed, so that it wraps around. One with at most nine digits
// cannot: with at most kMaxToken fraction digits the count stays below 10^9 + 255.
inline bool ExponentWraps(const TDecimal& d) {
  return d.exponentDigits > 9 && LongExponentWraps(d);
}

// The exact path, out of line: any token's value; false when it leaves the extended range.
bool ExactValueSlow(const TDecimal& d, long double& value);

// ±u scaled by 10^M, M <= kExactPowers, in one rounded operation.
inline long double ScaledExactly(std::uint64_t u, bool negative, TScale m) {
  long double r = static_cast<long double>(u);
  if (negative)
    r = -r;
  const long double p = kExactPower[static_cast<std::size_t>(m.count)];
  return m.down ? r / p : r * p;
}

// The value of a well-formed token in extended precision: the digits read one by one,
// r <- r * 10 + digit, each step rounded; the sign; then scaled by 10^M made by repeated
// multiplication. False when the value or the power leaves the extended range.
//
// Why the fast path below is exact: it skips only steps that round nothing. With at most
// kExactDigits significant digits, every r of the digit loop is an integer below 10^19 < 2^64
// (leading zeros keep it at 0), which the 64-bit significand holds: r is the digits' integer u,
// unrounded. The sign is exact. With M <= kExactPowers, every product of the power's loop is an
// exact 10^k. So the first rounding of the exact path is its one scaling, ±u times or divided by
// 10^M, and ScaledExactly makes that very operation on the same operands, in the same precision
// and rounding: the same bits. |u * 10^M| < 10^46 leaves no range.
inline bool ExactValue(const TDecimal& d, long double& value) {
  const TScale m = ScaleOf(d);
  std::uint64_t u;
  if (m.count >= 0 && m.count <= static_cast<int>(kExactPowers) && d.ExactSignificand(u)) {
    value = ScaledExactly(u, d.negative, m);
    return true;
  }
  return ExactValueSlow(d, value);
}

enum class TTokenValue { Number, Malformed, Overflow };

// The value of the token in token[0, length), length <= kMaxToken, by the exact path, and whether
// its exponent wraps around (ExponentWraps). token[length] is overwritten: it ends the scan.
TTokenValue EvaluateToken(unsigned char* token, std::size_t length, long double& value,
                          bool& exponentWraps);

// `ParseNumber`: the value of a token of at most kMaxToken bytes; false when it is malformed.
// Raises EOverflow for a value beyond the extended range.
bool ParseNumber(const unsigned char* token, std::size_t length, long double& value);

// The least magnitude that rounds to a double beyond the largest finite one: the largest double
// plus half its spacing (a tie, which goes to the even neighbour 2^1024).
inline constexpr long double kDoubleLimit = 0x1p1024L - 0x1p970L;

// The coordinate as the double it is stored in; false beyond the double range.
inline bool ToDouble(long double v, double& stored) {
  if (!(std::fabs(v) < kDoubleLimit))
    return false;
  stored = static_cast<double>(v);
  return true;
}

// R: nearest integer, ties to even; false outside the signed 64-bit range. Doubles beyond 2^52
// are integers already, so testing the range before rounding is the same as after.
inline bool RoundToInt64(double v, std::int64_t& r) {
  if (!(v >= -0x1p63 && v < 0x1p63))
    return false;
  // cvtsd2si rounds by the SSE rounding mode, which the program leaves at its default, to
  // nearest with ties to even: R in one instruction, where a cast would truncate and nearbyint
  // is a call.
  r = _mm_cvtsd_si64(_mm_set_sd(v));
  return true;
}

} // namespace pathplot
