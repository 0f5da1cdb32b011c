// The short paths: plain tokens straight to their pixels, one at a time in integer arithmetic
// (ShortPixel), two at a time in an SSE2 register (ShortPairAt), four in an AVX2 one
// (ShortQuadAt). Each gives the exact path's pixel, R(double(ExactValue)), bit for bit; the
// bounds their proofs rest on are named here, each inequality checked by the compiler. Private
// to the reader.
#pragma once

#include "coordinates/number.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace pathplot {

// ShortPixel's tokens: at most this many digits before the point and behind it.
inline constexpr std::size_t kShortWholeDigits = 7;
inline constexpr std::size_t kShortFractionDigits = 7;
// The pair and quad paths' plain tokens: at most this many bytes, sign and point included.
inline constexpr std::size_t kPlainBytes = 8;

// The bounds of the proofs below. |v| < 2^kShortMagnitudeBits for ShortPixel's tokens,
// 2^kPlainMagnitudeBits for the plain ones.
inline constexpr int kShortMagnitudeBits = 24;
inline constexpr int kPlainMagnitudeBits = 27;
static_assert(kIntegerPower[kShortWholeDigits] <= std::uint64_t{1} << kShortMagnitudeBits,
              "|v| < 10^7 <= 2^24");
static_assert(kIntegerPower[kPlainBytes] <= std::uint64_t{1} << kPlainMagnitudeBits,
              "|v| < 10^8 <= 2^27");
static_assert(kIntegerPower[kShortWholeDigits + kShortFractionDigits] < std::uint64_t{1} << 47,
              "u < 10^14 < 2^47: exact in both formats");
// The least distance of v from a half-integer it is not: 10^-m >= 10^-7 (see ShortPixel). The
// roundings' errors stay below it: 2^27 * (2^-64 + 2^-53) < 2^-25 < 10^-7, that is
// 10^7 < 2^25. (The plain path's bound covers ShortPixel's, 2^24.)
static_assert(0x1p27 * (0x1p-64 + 0x1p-53) < 0x1p-25, "the two roundings' errors together");
static_assert(kIntegerPower[kShortFractionDigits] < std::uint64_t{1} << 25,
              "10^-7 > 2^-25, so the errors cannot reach a half-integer");
static_assert(kShortFractionDigits <= kPlainBytes - 1 && kShortWholeDigits < kPlainBytes);
// The SIMD sums of the plain tokens' digits: digit pairs below 100, fours below 10^4, which
// packs into 16 signed bits keep, eights below 10^8, which 32 signed bits and a double keep.
static_assert(kIntegerPower[4] - 1 <= INT16_MAX && kIntegerPower[kPlainBytes] - 1 <= INT32_MAX);

// The fast path of the common token, straight to its pixel R(double(value)) in integer
// arithmetic: at most 7 integer digits and at most 7 fraction digits, no exponent. False for any
// other token, which takes the exact path (ExactValue, ToDouble, RoundToInt64).
//
// Why it is exact. The token's value is v = u / 10^m with u < 10^14 < 2^47 and m <= 7, so u and
// 10^m are exact and the exact path rounds twice: w = ext(v), then d = double(w); R(d) is the
// pixel. |v| < 10^7 < 2^24, where every half-integer h is exact in both formats. Rounding to
// nearest is monotone and keeps exact values, so d = v when v = h, and otherwise d lies on v's side
// of h or on h itself; it reaches h only if |v - h| is at most the two rounding errors together,
// below 2^24 * (2^-64 + 2^-53) < 2^-25. But v differs from h by at least 10^-7 > 2^-25: for
// m >= 1 both are multiples of 10^-m (h = (2k + 1) * 5 * 10^(m-1) / 10^m), and for m = 0 v is an
// integer, 1/2 from h. So d is on v's side of every half-integer, and R(d) = R(v): the integer
// part, plus one when the fraction is more than one half, or exactly one half and the integer part
// is odd (ties to even). Both roundings and R are symmetric, so the sign is applied last.
inline bool ShortPixel(const TDecimal& d, std::int64_t& pixel) {
  if (d.integerDigits > kShortWholeDigits || d.fractionDigits > kShortFractionDigits ||
      d.Digits() == 0 || d.hasExponent)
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

// The short pair paths' tables. kShortBytes[k]: every bit of the first k bytes of a word, k <= 8,
// and none for 9. kShortDivisor[k]: 10^(8 - k), for a point after k bytes.
static_assert(kPlainBytes == sizeof(std::uint64_t), "a plain token is one word");
inline constexpr auto kShortBytes = [] {
  std::array<std::uint64_t, kPlainBytes + 2> m{};
  for (std::size_t k = 1; k <= kPlainBytes; ++k)
    m[k] = m[k - 1] | std::uint64_t{0xFF} << (8 * (k - 1));
  return m;
}();
inline constexpr auto kShortDivisor = [] {
  std::array<double, kPlainBytes + 1> m{};
  for (std::size_t k = 0; k < m.size(); ++k)
    m[k] = static_cast<double>(kIntegerPower[kPlainBytes - k]);
  return m;
}();

// Two plain tokens at once, each known to fill its bytes, [x, xEnd) and [y, yEnd), if it is
// plain, as a line's separators tell: true when both are; then their pixels. A plain token is at
// most kPlainBytes (8) bytes: [+|-] digits [. digits], with at least one digit. Its value
// v = u / 10^m then has u < 10^8 and m <= 7, so |v| < 10^8 < 2^27, and ShortPixel's proof holds as
// it stands with 2^27 for 2^24: the two roundings stay below 2^27 * (2^-64 + 2^-53) < 2^-25 <
// 10^-7.
//
// Why it is exact, then: the same proof allows one rounding in place of the two. The double
// quotient U / 10^(8 - k) of the exact U < 10^8 and the exact power, correctly rounded, errs by
// less than 2^27 * 2^-53, so it lies on v's side of every half-integer, or on it exactly when v
// is; rounding it to nearest with ties to even, as SSE does in the program's setting, gives R(v).
// The two tokens are read side by side in the two halves of one SSE2 register, without a branch on
// their shapes:
// - The bytes behind each token are cleared. Each byte then holds a digit's value, 0x1E for a
//   point, or a sign; every one must, with one point at most and a sign only first.
// - The sign and the point are taken out: the sign becomes a leading 0; the bytes from the point
//   on take the byte behind them. The 8 bytes then form an 8-digit number from the top: with k
//   bytes before the point, the sign's included, and m digits behind it, the k + m bytes of
//   digits lead, so U = u * 10^(8 - k - m) ("12.5": 12500000, k = 2, m = 1), and
//   v = u / 10^m = U / 10^(8 - k).
// - U is summed from the digits in three multiply-adds of pairs: digit pairs, pairs of those,
//   and pairs of those.
// - |v| = U / 10^(8 - k), divided and rounded as above; the sign is applied last.
inline bool ShortPairAt(const unsigned char* x, const unsigned char* xEnd, const unsigned char* y,
                        const unsigned char* yEnd, std::int64_t& xPixel, std::int64_t& yPixel) {
  const auto xLength = static_cast<std::size_t>(xEnd - x);
  const auto yLength = static_cast<std::size_t>(yEnd - y);
  if (std::max(xLength, yLength) > kPlainBytes)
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
  // A token longer than kPlainBytes keeps none of its bytes: without a digit of its own it fails.
  static constexpr std::size_t kTooLong = kPlainBytes + 1;
  static_assert(kShortBytes[kTooLong] == 0);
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

} // namespace pathplot
