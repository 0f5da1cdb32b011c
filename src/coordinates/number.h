// A number token of the coordinate file: one scan of its grammar into TDecimal, and the
// evaluators on top of it. Private to the reader.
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

// Up to this many digits, the digits as one integer are below 2^64.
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

// The run of digits at p: u <- u * 10 + digit for each, modulo 2^64; gives the byte behind them.
// (Eight at a time by multiply-add measured no faster on short and on 9-digit tokens: the loop's
// branches are predicted, where the multiply-add is one long chain.)
inline const unsigned char* ScanDigits(const unsigned char* p, std::uint64_t& u) {
  for (unsigned v; (v = DigitValue(*p)) < 10; ++p)
    u = u * 10 + v;
  return p;
}

// Scans the grammar from p. A byte that stops it must follow: a low byte (at or below 0x20)
// after the data, as the block's sentinel is, bounds every scan. The integers wrap where they are
// not exact; the evaluators look at the digit counts before they use them.
inline TDecimal ScanDecimal(const unsigned char* p) {
  TDecimal d;
  d.negative = *p == '-';
  p += *p == '-' || *p == '+';
  d.integer = p;
  p = ScanDigits(p, d.whole);
  d.integerDigits = static_cast<std::size_t>(p - d.integer);
  if (*p == '.') {
    const unsigned char* const fraction = ++p;
    p = ScanDigits(p, d.fraction);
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

// The fast path of the common token, straight to its pixel R(double(value)) in integer
// arithmetic: at most 7 integer digits and at most 7 fraction digits, no exponent. False for any
// other token, which takes the exact path (ExactValue, ToDouble, RoundToInt64).
//
// Why it is exact. The token's value is v = u / 10^m with u < 10^14 < 2^47 and m <= 7, so u and
// 10^m are exact and the exact path rounds twice: w = ext(v), then d = double(w); R(d) is the
// pixel. |v| < 10^7 < 2^24, where every half-integer h is exact in both formats. Rounding to
// nearest is monotone and keeps exact values, so d = v when v = h, and otherwise d lies on v's side
// of h or on h itself; it reaches h only if |v - h| is at most the two rounding errors together,
// below 2^24 * (2^-64 + 2^-53) < 2^-28. But v and h are multiples of 10^-m apart by at least
// 10^-7 > 2^-24. So d is on v's side of every half-integer, and R(d) = R(v): the integer part,
// plus one when the fraction is more than one half, or exactly one half and the integer part is
// odd (ties to even). Both roundings and R are symmetric, so the sign is applied last.
inline bool ShortPixel(const TDecimal& d, std::int64_t& pixel) {
  if (d.integerDigits > 7 || d.fractionDigits > 7 || d.Digits() == 0 || d.hasExponent)
    return false;
  const std::uint64_t one = kIntegerPower[d.fractionDigits]; // 1 in units of the last digit
  const std::uint64_t twiceFraction = 2 * d.fraction;
  // Without branches, which random fractions would mispredict; the plain form is
  //   up = twiceFraction > one || (twiceFraction == one && whole is odd)
  const std::uint64_t up = static_cast<std::uint64_t>(twiceFraction > one) |
                           (static_cast<std::uint64_t>(twiceFraction == one) & d.whole);
  const std::uint64_t r = d.whole + (up & 1);
  // With the sign 0 or all ones, (r ^ sign) - sign is r or -r; the plain form is
  //   pixel = negative ? -r : r
  const std::uint64_t sign = 0 - static_cast<std::uint64_t>(d.negative);
  pixel = static_cast<std::int64_t>((r ^ sign) - sign);
  return true;
}

// Eight bytes at p, the first in the lowest byte, as x86 is little-endian.
inline std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The short pair paths' tables. kShortBytes[k]: every bit of the first k bytes of a word, k <= 8,
// and none for 9. kShortDivisor[k]: 10^(8 - k), for a point after k bytes.
inline constexpr auto kShortBytes = [] {
  std::array<std::uint64_t, 10> m{};
  for (std::size_t k = 1; k <= 8; ++k)
    m[k] = m[k - 1] | std::uint64_t{0xFF} << (8 * (k - 1));
  return m;
}();
inline constexpr auto kShortDivisor = [] {
  std::array<double, 9> m{};
  for (std::size_t k = 0; k < m.size(); ++k)
    m[k] = static_cast<double>(kIntegerPower[8 - k]);
  return m;
}();

// Two plain tokens at once, each known to fill its bytes, [x, xEnd) and [y, yEnd), if it is
// plain, as a line's separators tell: true when both are; then their pixels. A plain token is at
// most 8 bytes: [+|-] digits [. digits], with at least one digit. Its value v = u / 10^m then
// has u < 10^8 and m <= 7, so |v| < 10^8 < 2^27, and ShortPixel's proof holds as it stands with
// 2^27 for 2^24: the two roundings stay below 2^27 * (2^-64 + 2^-53) < 2^-25 < 10^-7. The same
// proof allows one rounding in place of the two: the double quotient u / 10^m, correctly
// rounded, lies on v's side of every half-integer or on it exactly when v is, and rounding it to
// nearest with ties to even, as SSE does in the program's setting, gives R(v). The two tokens are
// read side by side in the two halves of one SSE2 register, without a branch on their shapes:
// - The bytes behind each token are cleared. Each byte then holds a digit's value, 0x1E for a
//   point, or a sign; every one must, with one point at most and a sign only first.
// - The sign and the point are taken out: the sign becomes a leading 0; the bytes from the point
//   on take the byte behind them. The 8 bytes then form an 8-digit number from the top,
//   U = u * 10^(8 - k) for the k bytes before the point, the sign's included.
// - U is summed from the digits in three multiply-adds of pairs: digit pairs, pairs of those,
//   and pairs of those.
// - |v| = U / 10^(8 - k), divided and rounded as above; the sign is applied last.
inline bool ShortPairAt(const unsigned char* x, const unsigned char* xEnd, const unsigned char* y,
                        const unsigned char* yEnd, std::int64_t& xPixel, std::int64_t& yPixel) {
  const auto xLength = static_cast<std::size_t>(xEnd - x);
  const auto yLength = static_cast<std::size_t>(yEnd - y);
  if (std::max(xLength, yLength) > 8)
    return false;
  const __m128i keep = _mm_set_epi64x(static_cast<std::int64_t>(kShortBytes[yLength]),
                                      static_cast<std::int64_t>(kShortBytes[xLength]));
  const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_set_epi64x(static_cast<std::int64_t>(Load8(y)),
                                                               static_cast<std::int64_t>(Load8(x))),
                                                _mm_set1_epi8('0')),
                                  keep);
  const __m128i minus = _mm_cmpeq_epi8(t, _mm_set1_epi8('-' ^ '0'));
  const __m128i sign =
      _mm_and_si128(_mm_or_si128(minus, _mm_cmpeq_epi8(t, _mm_set1_epi8('+' ^ '0'))),
                    _mm_set_epi64x(0xFF, 0xFF)); // first only
  const __m128i points = _mm_cmpeq_epi8(t, _mm_set1_epi8('.' ^ '0'));
  const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t); // the cleared too
  const auto pointBits = static_cast<unsigned>(_mm_movemask_epi8(points));
  const auto valid =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digits, points), sign)));
  const auto own = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(digits, keep)));
  const unsigned xPoints = pointBits & 0xFF;
  const unsigned yPoints = pointBits >> 8;
  // Every byte valid, one point at most, and a digit of the token's own in each (a byte b plus
  // 0xFF reaches 0x100 unless b is 0). One test of all, with | rather than ||: each part alone
  // would be a branch of its own.
  if (static_cast<unsigned>(valid != 0xFFFF) | (xPoints & (xPoints - 1)) |
      (yPoints & (yPoints - 1)) | (~((own & 0xFF) + 0xFF) & 0x100) | (~((own >> 8) + 0xFF) & 0x100))
    return false;
  const auto xWhole = static_cast<unsigned>(__builtin_ctz(xPoints | 1U << xLength));
  const auto yWhole = static_cast<unsigned>(__builtin_ctz(yPoints | 1U << yLength));
  // The bytes from the point on; with none, the cleared ones behind the token.
  const __m128i from = _mm_set_epi64x(static_cast<std::int64_t>(~kShortBytes[yWhole]),
                                      static_cast<std::int64_t>(~kShortBytes[xWhole]));
  const __m128i bare = _mm_andnot_si128(sign, t);
  const __m128i merged =
      _mm_or_si128(_mm_andnot_si128(from, bare), _mm_and_si128(from, _mm_srli_epi64(bare, 8)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i pairs =
      _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(merged, zero), _mm_set1_epi32(0x1000A)),
                      _mm_madd_epi16(_mm_unpackhi_epi8(merged, zero), _mm_set1_epi32(0x1000A)));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x10064)); // each below 10^4
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x12710));
  // The sign last, as the sign bit of each double (a minus's 1 in bit 0 of its half, moved up).
  const __m128d magnitude =
      _mm_div_pd(_mm_cvtepi32_pd(eights), _mm_set_pd(kShortDivisor[yWhole], kShortDivisor[xWhole]));
  const __m128i pixels =
      _mm_cvtpd_epi32(_mm_xor_pd(magnitude, _mm_castsi128_pd(_mm_slli_epi64(minus, 63))));
  xPixel = _mm_cvtsi128_si32(pixels);
  yPixel = _mm_cvtsi128_si32(_mm_srli_si128(pixels, 4));
  return true;
}

// A vector constant that the compiler keeps, in a register or on the stack as an operand, rather
// than builds again from an immediate where it is used: in the loop of the plain line pairs, short
// of registers, it rebuilt each byte constant in three instructions on every pass, 11 % of the
// whole program's (callgrind, 1M lines). The empty asm hides the value, so that it cannot be
// rebuilt.
template <class TVector>
[[gnu::always_inline, gnu::target("avx2")]] inline TVector Kept(TVector v) {
  __asm__("" : "+x"(v));
  return v;
}

// ShortPairAt for four tokens at once, in the four 8-byte quarters of one AVX2 register: the
// tokens of two lines, each at tokens[k] and lengths[k] bytes long, so that two lines cost about
// what one costs with SSE2. Bit k of the result is set when token k is plain, and then quarter k
// of `pixels` (32 bits each) is its pixel. The same steps as ShortPairAt, on each quarter, with
// the same proof: the same 8-digit U, the same divisor 10^(8 - k), the same one rounding (vdivpd
// rounds each quotient as divpd does, vcvtpd2dq each as cvtpd2dq). Only the way to them differs:
// - the bytes from the point on are found as the lowest byte set among the point and the bytes
//   behind the token (none when 8 bytes fill it), isolated in 64-bit arithmetic, b & -b;
// - k, the bytes before it, is their sum as ones (vpsadbw), and the divisor is fetched by it;
// - a quarter is plain when every byte left after the sign and the first point is taken out is a
//   digit (a second point or sign, or any other byte, is not), and one of its own is.
// 8 bytes are loaded from every token, whatever its length.
[[gnu::target("avx2")]] inline unsigned ShortQuadAt(const unsigned char* const (&tokens)[4],
                                                    const std::size_t (&lengths)[4],
                                                    __m128i& pixels) {
  // A token of 9 bytes or more keeps none of its bytes: without a digit of its own it fails.
  static constexpr std::size_t kTooLong = 9;
  const auto load = [&](std::size_t k) { return static_cast<std::int64_t>(Load8(tokens[k])); };
  const auto kept = [&](std::size_t k) {
    return static_cast<std::int64_t>(kShortBytes[std::min(lengths[k], kTooLong)]);
  };
  const __m256i zero = _mm256_setzero_si256();
  const __m256i keep = _mm256_set_epi64x(kept(3), kept(2), kept(1), kept(0));
  const __m256i t =
      _mm256_and_si256(_mm256_xor_si256(_mm256_set_epi64x(load(3), load(2), load(1), load(0)),
                                        Kept(_mm256_set1_epi8('0'))),
                       keep);
  const __m256i minus = _mm256_cmpeq_epi8(t, Kept(_mm256_set1_epi8('-' ^ '0')));
  const __m256i sign = _mm256_and_si256(
      _mm256_or_si256(minus, _mm256_cmpeq_epi8(t, Kept(_mm256_set1_epi8('+' ^ '0')))),
      Kept(_mm256_set1_epi64x(0xFF))); // first only
  const __m256i nine = Kept(_mm256_set1_epi8(9));
  const __m256i digits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, nine), t), keep);
  // The point and the bytes behind the token; the lowest of them, and the bytes before it (all 8
  // when there is none: 0 - 1).
  const __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(t, Kept(_mm256_set1_epi8('.' ^ '0'))),
                                        _mm256_xor_si256(keep, Kept(_mm256_set1_epi8(-1))));
  const __m256i before = _mm256_sub_epi64(_mm256_and_si256(stops, _mm256_sub_epi64(zero, stops)),
                                          Kept(_mm256_set1_epi64x(1)));
  const __m256i bare = _mm256_andnot_si256(sign, t);
  const __m256i merged = _mm256_or_si256(_mm256_and_si256(before, bare),
                                         _mm256_andnot_si256(before, _mm256_srli_epi64(bare, 8)));
  const __m256i whole = _mm256_sad_epu8(_mm256_and_si256(before, Kept(_mm256_set1_epi8(1))), zero);
  const __m256i pairs = _mm256_packs_epi32(
      _mm256_madd_epi16(_mm256_unpacklo_epi8(merged, zero), _mm256_set1_epi32(0x1000A)),
      _mm256_madd_epi16(_mm256_unpackhi_epi8(merged, zero), _mm256_set1_epi32(0x1000A)));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x10064)); // each below 10^4
  // Each 128-bit lane holds its two tokens' U twice; quarters 0 and 2 hold all four.
  const __m256i eights =
      _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), _mm256_set1_epi32(0x12710));
  const __m256d magnitude = _mm256_div_pd(
      _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permute4x64_epi64(eights, 0x08))),
      _mm256_i64gather_pd(kShortDivisor.data(), whole, sizeof(double)));
  pixels = _mm256_cvtpd_epi32(
      _mm256_xor_pd(magnitude, _mm256_castsi256_pd(_mm256_slli_epi64(minus, 63))));
  const __m256i allDigits = _mm256_cmpeq_epi64(
      _mm256_cmpeq_epi8(_mm256_min_epu8(merged, nine), merged), Kept(_mm256_set1_epi8(-1)));
  const __m256i plain = _mm256_andnot_si256(_mm256_cmpeq_epi64(digits, zero), allDigits);
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(plain)));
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

// The value of a well-formed token in extended precision: the digits read one by one,
// r <- r * 10 + digit, each step rounded; the sign; then scaled by 10^M made by repeated
// multiplication. False when the value or the power leaves the extended range.
inline bool ExactValue(const TDecimal& d, long double& value) {
  static constexpr long double kPower[kExactDigits + 1] = {
      1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
      1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  const TScale m = ScaleOf(d);
  // Fast path, exact: with at most 19 digits every step of the digit loop is an integer below
  // 2^64, which extended precision holds exactly, so r is the significand. Every 10^k, k <= 19,
  // is below 2^64 too, and so is each product on the way to it: the power is exact, and the one
  // scaling is the same single rounding. |r| < 10^38 cannot leave the range.
  if (d.Digits() <= kExactDigits && m.count >= 0 && m.count <= static_cast<int>(kExactDigits)) {
    long double r = static_cast<long double>(d.Significand());
    if (d.negative)
      r = -r;
    const long double p = kPower[m.count];
    value = m.down ? r / p : r * p;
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
