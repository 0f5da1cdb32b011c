// What the reader's tests share: a working directory of their own, and what reading a file
// came to.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coordinates/input.h"
#include "coordinates/long_numbers.h"
#include "coordinates/number.h"
#include "coordinates/path.h"
#include "coordinates/read_outcome.h"
#include "coordinates/short_numbers.h"
#include "coordinates/steps.h"
#include "failures/failures.h"
#include "system/system_files.h"

namespace pathplot::test {

namespace fs = std::filesystem;

// The reader's tests read in a fresh working directory of their own.
using ReaderFiles = SystemFiles;

// Reads vstup.txt as the plot command does and records what came of it.
inline Outcome ReadVstup(std::size_t blockSize, TVectors vectors = WidestVectors()) {
  TInputFile sub(blockSize);
  return ReadOutcome(sub, [&](TPath& points) {
    OpenInput(sub);
    Collect collect;
    ReadPathUntil(sub, collect, INT64_MAX, vectors);
    points = std::move(collect.cesta);
  });
}

// The reader's fast paths that this processor can run: each must give what the other gives.
inline std::vector<TVectors> EveryVectors() {
  if (WidestVectors() == TVectors::Avx2)
    return {TVectors::Sse2, TVectors::Avx2};
  return {TVectors::Sse2};
}

inline Outcome Pts(TPath points) {
  return {Kind::Points, 0, std::move(points), {}};
}
inline Outcome Io(std::int32_t code, TFilePosition at = {}) {
  return {Kind::Io, code, {}, at};
}
inline Outcome Ovf(TFilePosition at = {}) {
  return {Kind::Overflow, 0, {}, at};
}
inline Outcome Inv(TFilePosition at = {}) {
  return {Kind::InvalidOp, 0, {}, at};
}

// The pixel of a token by the exact path: ParseNumber, then ToDouble, then RoundToInt64.
inline std::int64_t ExactPixel(const std::string& token) {
  long double value = 0;
  EXPECT_TRUE(
      ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), value))
      << token;
  double stored = 0;
  EXPECT_TRUE(ToDouble(value, stored)) << token;
  std::int64_t pixel = 0;
  EXPECT_TRUE(RoundToInt64(stored, pixel)) << token;
  return pixel;
}

// A plain token: sign, integer and fraction digits from the given pools, often ties and near ties.
inline std::string RandomPlainToken(std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const signs[] = {"", "", "-", "+"};
  std::string token = signs[pick(4)];
  const std::size_t whole = pick(10);
  for (std::size_t k = 0; k < whole; ++k)
    token += static_cast<char>('0' + pick(10));
  if (whole == 0 || pick(4) != 0) {
    token += '.';
    static const char* const fractions[] = {"5",
                                            "50",
                                            "500",
                                            "5000000",
                                            "50000000",
                                            "5000001",
                                            "4999999",
                                            "49999999999",
                                            "50000000000000000001",
                                            "0",
                                            "",
                                            "9999999"};
    if (pick(2) == 0) {
      token += fractions[pick(std::size(fractions))];
    } else {
      const std::size_t fraction = pick(12);
      for (std::size_t k = 0; k < fraction; ++k)
        token += static_cast<char>('0' + pick(10));
    }
  }
  return token == "." || token == "-." || token == "+." ? token + "5" : token;
}

} // namespace pathplot::test
