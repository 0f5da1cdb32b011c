#include "coordinates/number.h"

#include "failures/failures.h"

#include <vector>

namespace pathplot {

namespace {

// One step of pre-scaling keeps the powers themselves inside the extended range.
constexpr std::int32_t kPreScale = 4930;
// 10^4933 by repeated multiplication is beyond the extended range.
constexpr std::int32_t kPowerCount = 4933;
// Below this, r * 10 + 9 still fits in 64 bits, so the integer sum is the exact extended one.
constexpr std::uint64_t kNarrowLimit = (UINT64_MAX - 9) / 10;

// 10^k, k < 4933, each made from the one before by one rounded multiplication, as defined.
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

long double Scale(long double r, std::int32_t m, bool down) {
  const std::vector<long double>& power = PowersOfTen();
  if (m > kPreScale) {
    r = down ? r / power[kPreScale] : r * power[kPreScale];
    if (std::isinf(r))
      RaiseNumberOverflow();
    m -= kPreScale;
  }
  if (m >= kPowerCount)
    RaiseNumberOverflow();
  r = down ? r / power[static_cast<std::size_t>(m)] : r * power[static_cast<std::size_t>(m)];
  if (std::isinf(r))
    RaiseNumberOverflow();
  return r;
}

} // namespace

void RaiseNumberOverflow() {
  RaiseMathError(reOverflow);
}

bool ParseNumber(const unsigned char* s, std::size_t n, long double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The digits go into u while that is exact, then on in extended arithmetic.
  std::uint64_t u = 0;
  long double r = 0;
  bool wide = false;
  std::uint32_t digits = 0;
  std::uint32_t fraction = 0;
  const auto take = [&](unsigned d) {
    ++digits;
    if (!wide) {
      if (u <= kNarrowLimit) {
        u = u * 10 + d;
        return;
      }
      r = static_cast<long double>(u);
      wide = true;
    }
    r = r * 10 + d;
  };
  for (unsigned d; i < n && (d = DigitValue(s[i])) < 10; ++i)
    take(d);
  if (i < n && s[i] == '.') {
    ++i;
    for (unsigned d; i < n && (d = DigitValue(s[i])) < 10; ++i) {
      take(d);
      ++fraction;
    }
  }
  if (digits == 0)
    return false;
  std::uint32_t exponent = 0;
  bool exponentNegative = false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      exponentNegative = s[i] == '-';
      ++i;
    }
    if (i == n || DigitValue(s[i]) >= 10)
      return false;
    for (unsigned d; i < n && (d = DigitValue(s[i])) < 10; ++i)
      exponent = exponent * 10 + d; // wraps modulo 2^32 by design
  }
  if (i != n)
    return false;
  if (!wide)
    r = static_cast<long double>(u);
  // The scale count is wrapping 32-bit arithmetic; a count that ends up negative scales by 1.
  std::int32_t m;
  bool down;
  if (exponentNegative) {
    m = static_cast<std::int32_t>(exponent + fraction);
    down = true;
  } else {
    m = static_cast<std::int32_t>(exponent - fraction);
    down = m < 0;
    if (down)
      m = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m));
  }
  if (negative)
    r = -r;
  if (m > 0)
    r = Scale(r, m, down);
  value = r;
  return true;
}

} // namespace pathplot
