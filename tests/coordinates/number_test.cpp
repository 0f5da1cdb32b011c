// A number token: its grammar, its exact value, and the fast paths against the exact one.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "coordinates/reader_files.h"
#include "coordinates/steps.h"

namespace pathplot::test {
namespace {

// The value step by step: every digit through extended arithmetic, powers of ten by repeated
// multiplication. The reader's fast paths must give the very same bits.
std::optional<long double> StepByStep(long double r, std::int32_t m, bool down) {
  const auto power = [](std::int32_t k) -> std::optional<long double> {
    long double p = 1;
    for (std::int32_t i = 0; i < k; ++i)
      if ((p *= 10) > LDBL_MAX)
        return std::nullopt;
    return p;
  };
  if (m > 4930) {
    r = down ? r / *power(4930) : r * *power(4930);
    m -= 4930;
  }
  const auto p = power(m);
  if (!p)
    return std::nullopt;
  r = down ? r / *p : r * *p;
  if (r > LDBL_MAX || r < -LDBL_MAX)
    return std::nullopt;
  return r;
}

TEST(ParseNumber, MatchesTheStepByStepValueBitForBit) {
  std::srand(7);
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    const int length = 1 + std::rand() % 40;
    long double r = 0;
    for (int k = 0; k < length; ++k) {
      const int d = std::rand() % 10;
      digits += static_cast<char>('0' + d);
      r = r * 10 + d;
    }
    const int fraction = std::rand() % (length + 1);
    // Half with small exponents, where the value takes its fast path when the digits are few.
    const int exponent = i % 2 ? std::rand() % 5000 - 2500 : std::rand() % 41 - 20;
    const auto split = static_cast<std::size_t>(length - fraction);
    std::string token =
        digits.substr(0, split) + "." + digits.substr(split) + "e" + std::to_string(exponent);
    const std::int32_t m = exponent - fraction;
    const auto expected = StepByStep(r, m < 0 ? -m : m, m < 0);
    long double value = 0;
    try {
      ASSERT_TRUE(
          ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), value))
          << token;
      ASSERT_TRUE(expected.has_value()) << token;
      ASSERT_EQ(std::memcmp(&value, &*expected, 10), 0) << token;
    } catch (const EOverflow&) {
      ASSERT_FALSE(expected.has_value()) << token;
    }
  }
}

// The exponent N and the scale count M are formed in 32 bits: where the true one leaves the signed
// range, it wraps. The bounds on both sides, for the exponent alone and with the fraction digits.
TEST(ExponentWraps, WhereTheExponentOrTheScaleCountLeaves32Bits) {
  const struct {
    const char* token;
    bool wraps;
  } cases[] = {
      {"1", false},
      {"1e999999999", false},
      {"1e-999999999", false},
      {"1e2147483647", false},
      {"1e2147483648", true},
      {"1e4294967296", true},
      {"1e-2147483647", false},
      {"1e-2147483648", true},
      {"1.5e-2147483646", false},
      {"1.5e-2147483647", true},
      {"1.5e+2147483647", false},
      {"1e0000000000000000002147483647", false},
      {"1e0000000000000000002147483648", true},
      {"1e10000000000", true},
      {"1e18446744073709551616", true}, // 2^64: the sum of the digits in 64 bits is 0
  };
  for (const auto& c : cases) {
    const TDecimal d = ScanDecimal(reinterpret_cast<const unsigned char*>(c.token));
    ASSERT_EQ(*d.end, 0) << c.token;
    EXPECT_EQ(ExponentWraps(d), c.wraps) << c.token;
  }
}

// Whether the short paths must take a plain token, [+|-] digits [. digits] with a digit: the
// short pixel, with at most 7 digits before and after the point; the pair, of at most 8 bytes.
struct TShape {
  bool isShort;
  bool fitsPair;
};
TShape ShapeOf(const std::string& token) {
  const std::size_t at = token[0] == '-' || token[0] == '+' ? 1 : 0;
  const std::size_t point = token.find('.');
  const std::size_t whole = (point == std::string::npos ? token.size() : point) - at;
  const std::size_t fraction = point == std::string::npos ? 0 : token.size() - point - 1;
  const bool digit = whole + fraction > 0;
  return {digit && whole <= 7 && fraction <= 7, digit && token.size() <= 8};
}

// The token where a block's data would hold it: a low byte behind it, and then bytes the scans
// may load but must not use, here token bytes to make any use show.
std::string InBlock(const std::string& token, char behind = ' ') {
  return token + behind + std::string(kLookAhead, '7');
}

// ShortPixel as the lines with blanks use it: the token must end where the scan stops.
bool TakesShort(const std::string& token, std::int64_t& pixel) {
  const std::string text = InBlock(token);
  const TDecimal d = ScanDecimal(reinterpret_cast<const unsigned char*>(text.data()));
  return *d.end <= 0x20 && ShortPixel(d, pixel);
}

// ShortPairAt as the plain lines use it, over two tokens whose ends the line's separators give.
bool TakesPair(const std::string& x, const std::string& y, std::int64_t& xPixel,
               std::int64_t& yPixel) {
  const std::string text = InBlock(x + ' ' + y, '\n');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return ShortPairAt(p, p + x.size(), p + x.size() + 1, p + x.size() + 1 + y.size(), xPixel,
                     yPixel);
}

// ShortQuadAt as the plain line pairs use it: the four tokens as two lines, "x y" each; bit k and
// pixels[k] for token k.
unsigned TakesQuad(const std::array<std::string, 4>& t, std::array<std::int32_t, 4>& pixels) {
  const std::string text = InBlock(t[0] + ' ' + t[1] + '\n' + t[2] + ' ' + t[3], '\n');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t at[4] = {0, t[0].size() + 1, t[0].size() + t[1].size() + 2,
                             t[0].size() + t[1].size() + t[2].size() + 3};
  const unsigned char* const tokens[4] = {p + at[0], p + at[1], p + at[2], p + at[3]};
  const std::size_t lengths[4] = {t[0].size(), t[1].size(), t[2].size(), t[3].size()};
  __m128i quad;
  const unsigned plain = ShortQuadAt(tokens, lengths, quad);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels.data()), quad);
  return plain;
}

TEST(ShortPaths, TakeExactlyTheShortTokensAndGiveTheExactPixel) {
  std::vector<std::string> tokens = {"0.5",        "-0.5",
                                     "1.5",        "2.5",
                                     "-2.5",       "2.50",
                                     "2.500",      "3.5000000",
                                     "1234567.5",  "1234566.5",
                                     "-1234567.5", "9999999.4999999",
                                     "9999999.5",  "0.4999999",
                                     ".5",         "-.5",
                                     "5.",         "+7.5",
                                     "0",          "-0",
                                     "7",          "-0.0000001",
                                     "12345678",   "1.23456789",
                                     "8388608.5",  "4194304.5000001",
                                     "1234567",    "-1234567",
                                     "123456.5",   "12345.55",
                                     "-0.000005",  "0.0000005",
                                     "9999999",    ".0000001",
                                     "+.5",        "99999.95",
                                     "99999999",   "-9999999",
                                     "+1234567",   "1234567.",
                                     "-123456.",   "+.000005",
                                     "00000000"};
  std::mt19937_64 random(2024);
  for (int i = 0; i < 200000; ++i)
    tokens.push_back(RandomPlainToken(random));
  std::size_t taken = 0;
  std::size_t paired = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const TShape shape = ShapeOf(token);
    const std::int64_t exact = shape.isShort || shape.fitsPair ? ExactPixel(token) : 0;
    std::int64_t pixel = -1;
    ASSERT_EQ(TakesShort(token, pixel), shape.isShort) << token;
    if (shape.isShort) {
      ++taken;
      ASSERT_EQ(pixel, exact) << token;
    }
    // Paired with the one before it, in both halves, so that the halves cannot mix.
    const std::string& other = tokens[i == 0 ? tokens.size() - 1 : i - 1];
    const TShape otherShape = ShapeOf(other);
    std::int64_t xPixel = -1;
    std::int64_t yPixel = -1;
    ASSERT_EQ(TakesPair(token, other, xPixel, yPixel), shape.fitsPair && otherShape.fitsPair)
        << token << " " << other;
    if (shape.fitsPair && otherShape.fitsPair) {
      ++paired;
      ASSERT_EQ(xPixel, exact) << token << " " << other;
      ASSERT_EQ(yPixel, ExactPixel(other)) << token << " " << other;
      ASSERT_TRUE(TakesPair(other, token, xPixel, yPixel));
      ASSERT_EQ(yPixel, exact) << other << " " << token;
    }
  }
  EXPECT_GT(taken, tokens.size() / 3);
  EXPECT_GT(paired, tokens.size() / 10);
  // Four at a time, each token in every quarter in turn beside three others.
  if (WidestVectors() == TVectors::Avx2) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::array<std::string, 4> quad;
      for (std::size_t k = 0; k < 4; ++k)
        quad[k] = tokens[(i + k) % tokens.size()];
      std::array<std::int32_t, 4> pixels{};
      const unsigned plain = TakesQuad(quad, pixels);
      for (std::size_t k = 0; k < 4; ++k) {
        const bool fits = ShapeOf(quad[k]).fitsPair;
        ASSERT_EQ((plain >> k & 1) != 0, fits) << quad[k] << " in quarter " << k;
        if (fits) {
          ASSERT_EQ(pixels[k], ExactPixel(quad[k])) << quad[k] << " in quarter " << k;
        }
      }
    }
  }
  // Anything but a plain number, or one ended by a token byte, is left to the exact path.
  for (const char* token : {"1e5", "1.5.", "-", ".", "1,5", "+-1", "1x", "\xC2\xA0", "", "1.-5",
                            "--1", "1-", "..5", "1.."}) {
    std::int64_t pixel = 0;
    EXPECT_FALSE(TakesShort(token, pixel)) << token;
    std::int64_t y = 0;
    EXPECT_FALSE(TakesPair(token, "1", pixel, y)) << token;
    EXPECT_FALSE(TakesPair("1", token, y, pixel)) << token;
    if (WidestVectors() == TVectors::Avx2) {
      std::array<std::int32_t, 4> pixels{};
      EXPECT_EQ(TakesQuad({token, "1", "-2.5", token}, pixels), 0b0110U) << token;
      EXPECT_EQ(TakesQuad({"3", token, token, "+.5"}, pixels), 0b1001U) << token;
    }
  }
}

// LongPixel as the lines with blanks use it, after ShortPixel: the token ended by a blank.
bool TakesLong(const std::string& token, std::int64_t& pixel) {
  const std::string text = InBlock(token);
  const auto* start = reinterpret_cast<const unsigned char*>(text.data());
  const TDecimal d = ScanDecimal(start);
  return *d.end <= 0x20 && LongPixel(d, start, pixel);
}

// The exact path's value of a token, bit for bit, against ExactValue's (whose fast path the long
// pixel is made of).
void ExpectSameValue(const std::string& token) {
  const std::string text = InBlock(token, '\0');
  const TDecimal d = ScanDecimal(reinterpret_cast<const unsigned char*>(text.data()));
  long double slow = 0;
  long double fast = 0;
  const bool inRange = ExactValueSlow(d, slow);
  ASSERT_EQ(ExactValue(d, fast), inRange) << token;
  if (inRange) {
    ASSERT_EQ(std::memcmp(&fast, &slow, 10), 0) << token;
  }
}

// The scan eight digits at a time, as the lines of long numbers use it, finds what the scan byte
// by byte finds, whatever follows the digits.
void ExpectSameScan(const std::string& token) {
  for (const char behind : {' ', '\n', '\0', 'e', '.', ':', '/', '\xB0', '\xB9'}) {
    const std::string text = token + behind + std::string(kLookAhead, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const TDecimal bytes = ScanDecimal(p);
    const TDecimal eights = ScanDecimal<true>(p);
    ASSERT_EQ(std::tie(eights.end, eights.integerDigits, eights.fractionDigits, eights.whole,
                       eights.fraction, eights.exponent, eights.exponentDigits, eights.negative,
                       eights.exponentNegative, eights.hasExponent),
              std::tie(bytes.end, bytes.integerDigits, bytes.fractionDigits, bytes.whole,
                       bytes.fraction, bytes.exponent, bytes.exponentDigits, bytes.negative,
                       bytes.exponentNegative, bytes.hasExponent))
        << token << " then " << static_cast<int>(static_cast<unsigned char>(behind));
  }
}

// Numbers as tools write them, and the bounds of the long path: what it takes it gives as the
// exact path does, what it leaves the steps decide.
TEST(LongPixel, TakesTheTokensWithinItsBoundsAndGivesTheExactPixel) {
  const struct {
    const char* token;
    bool taken;
  } cases[] = {
      {"-3.7322404159848768", true},           // %.17g
      {"1.2345678901234567e-05", true},        // %.17g, M = 21
      {"-3.732240415984876769e+00", true},     // %.18e
      {"3.999999999999999999e+02", true},      // %.18e, M = 16
      {"-123.456789", true},                   // %f
      {"123456789.0123456789", true},          // 19 digits
      {"1234567890.123456789", false},         // 19 digits, beyond the pixel bound
      {"123456789.01234567891", false},        // 20 digits
      {"2.5000000000000000001", false},        // 20 digits: rounds to 2.5 on the way, R = 2
      {"2.500000000000000001", true},          // 19 digits: the double is 2.5, R = 2
      {"0.000000000000000000000025e24", true}, // leading zeros do not count
      {"000000000000000000000002.5", true},    // neither before the point
      {"0.00000000000000000000002500000000000000000001e24", false}, // 20 significant
      {"0.000000000000000000000000000", true},                      // zero, all zeros, M = 27
      {"-0e5", true},
      {"5e-27", true},  // the last exact power
      {"5e-28", false}, // 10^28 is not exact
      {"5e+27", false}, // beyond the pixel bound
      {"1e9", true},
      {"1.073741824e9", false}, // 2^30: the bound
      {"1.0737418235e9", true},
      {"-1.0737418235e9", true},
      {"1e000000009", true},   // nine exponent digits, leading zeros
      {"1e0000000009", false}, // ten: left to the steps, which test the wrap
      {"12.5e-1", true},
      {"12.5E+1", true},
      {".5e1", true},
      {"5.e-1", true},
      {"1e", false}, // malformed: the scan stops at the e
      {"e5", false},
      {".", false},
      {"-", false},
      {"1.5.", false},
  };
  for (const auto& c : cases) {
    std::int64_t pixel = INT64_MIN;
    ASSERT_EQ(TakesLong(c.token, pixel), c.taken) << c.token;
    if (c.taken) {
      EXPECT_EQ(pixel, ExactPixel(c.token)) << c.token;
    }
    if (c.token[0] != 'e' && std::strcmp(c.token, ".") != 0 && std::strcmp(c.token, "-") != 0)
      ExpectSameValue(c.token);
    ExpectSameScan(c.token);
  }
  std::int64_t pixel = 0;
  ASSERT_TRUE(TakesLong("2.500000000000000001", pixel));
  EXPECT_EQ(pixel, 2) << "the extended value's double is 2.5, a tie to even, not 3";
  // A token of more than kMaxToken bytes is cut by the steps: the long path leaves it.
  EXPECT_FALSE(TakesLong("0." + std::string(252, '0') + "5e253", pixel)); // 259 bytes
  const std::string whole = "0." + std::string(248, '0') + "5e250";       // 255 bytes
  ASSERT_TRUE(TakesLong(whole, pixel));
  EXPECT_EQ(pixel, 50);
}

// Random numbers written as tools write them, and random digit strings with leading zeros and
// exponents of every sign and size: the long pixel, where it takes one, is the exact path's, and
// it takes every token of at most 19 significant digits and an exact power inside its bounds.
TEST(LongPixel, MatchesTheExactPathOnRandomTokens) {
  std::mt19937_64 random(32);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const formats[] = {"%.17g", "%.18e", "%f",   "%.19g", "%.20g", "%.9e",
                                        "%.3f",  "%.15g", "%.0f", "%.16e", "%.21e", "%g"};
  std::size_t taken = 0;
  char buffer[400];
  for (int i = 0; i < 200000; ++i) {
    std::string token;
    if (i % 2 == 0) {
      // A double of any size near the surface, and at times far from it.
      const double scale = std::ldexp(1.0, static_cast<int>(pick(i % 8 == 0 ? 120 : 40)) - 30);
      const double v = (static_cast<double>(random() >> 11) * 0x1p-53 * 2 - 1) * scale;
      std::snprintf(buffer, sizeof buffer, formats[pick(std::size(formats))], v);
      token = buffer;
    } else {
      // Leading zeros, then 1 to 21 digits, a point somewhere, an exponent of any sign and size.
      token = pick(3) == 0 ? "-" : "";
      token += std::string(pick(4) == 0 ? pick(30) : 0, '0');
      const std::size_t digits = 1 + pick(21);
      const std::size_t point = pick(digits + 1);
      for (std::size_t k = 0; k < digits; ++k) {
        if (k == point)
          token += '.';
        token += static_cast<char>('0' + pick(10));
      }
      if (pick(2) == 0)
        token += (pick(2) ? "e-" : pick(2) ? "e+" : "E") + std::to_string(pick(40));
    }
    ExpectSameValue(token);
    ExpectSameScan(token);
    std::int64_t pixel = 0;
    if (TakesLong(token, pixel)) {
      ++taken;
      ASSERT_EQ(pixel, ExactPixel(token)) << token;
    }
  }
  EXPECT_GT(taken, 200000U / 3);
}

} // namespace
} // namespace pathplot::test
