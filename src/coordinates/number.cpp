#include "coordinates/number.h"

#include "failures/failures.h"

#include <cstring>
#include <vector>

namespace pathplot {

namespace {

// One step of pre-scaling keeps the powers themselves inside the extended range.
constexpr std::int32_t kPreScale = 4930;
// 10^4933 by repeated multiplication is beyond the extended range.
constexpr std::int32_t kPowerCount = 4933;
// Below this, r * 10 + 9 still fits in 64 bits, so the integer sum is the exact extended one.
constexpr std::uint64_t kNarrowLimit = (UINT64_MAX - 9) / 10;

// 10^k, k < 4933, each made from the one before by one rounded multiplication.
const std::vector<long double>& PowersOfTen() {
  static const std::vector<long double> table = [] {
    std::vector<long double> t(kPowerCount);
    t[0] = 1;
    for (std::size_t k = 1; k < t.size(); ++k)
      t[k] = t[k - 1] * 10;
    return t;
  }();
  return table;
}

// r scaled by 10^m, m > 0, as the power and the scaling round; false out of the extended range.
bool Scale(long double& r, std::int32_t m, bool down) {
  const std::vector<long double>& power = PowersOfTen();
  const auto by = [&](std::int32_t k) {
    const long double p = power[static_cast<std::size_t>(k)];
    r = down ? r / p : r * p;
    return !std::isinf(r);
  };
  if (m > kPreScale) {
    if (!by(kPreScale))
      return false;
    m -= kPreScale;
  }
  return m < kPowerCount && by(m);
}

// The digits read one by one in extended arithmetic. They go into an integer while that is
// exact, which gives the same value as the extended steps.
long double DigitsValue(const TDecimal& d) {
  std::uint64_t u = 0;
  long double r = 0;
  bool wide = false;
  const auto take = [&](const unsigned char* p, std::size_t n) {
    for (const unsigned char* const end = p + n; p != end; ++p) {
      const unsigned v = DigitValue(*p);
      if (!wide && u > kNarrowLimit) {
        r = static_cast<long double>(u);
        wide = true;
      }
      if (wide)
        r = r * 10 + v;
      else
        u = u * 10 + v;
    }
  };
  take(d.integer, d.integerDigits);
  take(d.integer + d.integerDigits + 1, d.fractionDigits); // behind the point
  return wide ? r : static_cast<long double>(u);
}

} // namespace

bool LongSignificand(const TDecimal& d, std::uint64_t& u) {
  // The leading zeros: the integer digits', then, if all of those are zeros, the fraction's.
  std::size_t zeros = 0;
  const unsigned char* p = d.integer;
  for (; zeros < d.integerDigits && *p == '0'; ++p)
    ++zeros;
  if (zeros == d.integerDigits)
    for (p = d.integer + d.integerDigits + 1; zeros < d.Digits() && *p == '0'; ++p)
      ++zeros;
  if (d.Digits() - zeros > kExactDigits)
    return false;
  // Each of the two sums has at most kExactDigits significant digits: both are exact. With a
  // significant integer digit, every fraction digit is significant too: at most kExactDigits - 1.
  u = d.whole == 0 ? d.fraction : d.whole * kIntegerPower[d.fractionDigits] + d.fraction;
  return true;
}

bool ExactValueSlow(const TDecimal& d, long double& value) {
  long double r = DigitsValue(d);
  if (d.negative)
    r = -r;
  const TScale m = ScaleOf(d);
  if (m.count > 0 && !Scale(r, m.count, m.down))
    return false;
  value = r;
  return true;
}

bool LongExponentWraps(const TDecimal& d) {
  const unsigned char* p = d.end - d.exponentDigits;
  while (*p == '0') // leading zeros leave the sum at 0
    ++p;
  if (d.end - p > 10)
    return true; // 10^10 or more
  std::uint64_t n = 0;
  ScanDigits(p, n); // exact: at most ten digits
  if (d.exponentNegative)
    n += d.fractionDigits; // M = N + F
  return n > INT32_MAX;
}

TTokenValue EvaluateToken(unsigned char* token, std::size_t length, long double& value,
                          bool& exponentWraps) {
  token[length] = 0;
  const TDecimal d = ScanDecimal(token);
  if (!d.WellFormed(token + length))
    return TTokenValue::Malformed;
  exponentWraps = ExponentWraps(d);
  return ExactValue(d, value) ? TTokenValue::Number : TTokenValue::Overflow;
}

bool ParseNumber(const unsigned char* token, std::size_t length, long double& value) {
  unsigned char t[kMaxToken + 1];
  std::memcpy(t, token, length);
  bool exponentWraps = false;
  const TTokenValue result = EvaluateToken(t, length, value, exponentWraps);
  if (result == TTokenValue::Overflow)
    RaiseMathError(reOverflow);
  return result == TTokenValue::Number;
}

} // namespace pathplot
