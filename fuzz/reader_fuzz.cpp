// libFuzzer target: any bytes through the reader, with the first byte choosing the block size and
// where a second part begins. The result must not depend on the block size (small blocks leave
// the common-line fast path to the steps one by one) nor on the parts, and every failure must
// leave InOutRes clear.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "coordinates/chunks.h"
#include "coordinates/input.h"
#include "coordinates/long_numbers.h"
#include "coordinates/number.h"
#include "coordinates/path.h"
#include "coordinates/read_outcome.h"
#include "coordinates/short_numbers.h"
#include "coordinates/steps.h"
#include "failures/failures.h"

namespace {

using pathplot::test::Outcome;

// One thread, or parts from 0 and from `second` when it is not 0; one thread with the fast path
// of `vectors`.
Outcome Read(int fd, std::size_t blockSize, std::int64_t second = 0,
             pathplot::TVectors vectors = pathplot::WidestVectors()) {
  if (::lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  pathplot::TInputFile sub(blockSize);
  const Outcome o = pathplot::test::ReadOutcome(sub, [&](pathplot::TPath& points) {
    pathplot::OpenInputDescriptor(sub, fd);
    if (second == 0) {
      pathplot::test::Collect collect;
      pathplot::ReadPathUntil(sub, collect, INT64_MAX, vectors);
      points = std::move(collect.cesta);
    } else {
      const std::int64_t starts[] = {0, second};
      pathplot::test::Collect whole;
      pathplot::ReadPathFrom(sub, starts, whole);
      points = whole.cesta;
    }
  });
  if (pathplot::InOutRes != 0)
    std::abort();
  return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("vstup", MFD_CLOEXEC);
  if (fd < 0 || size == 0)
    return 0;
  static constexpr std::size_t kSizes[] = {1, 2, 3, 7, 256, pathplot::kDefaultBlockSize};
  const std::size_t blockSize = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
  ++data;
  --size;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0)
      std::abort();
    done += static_cast<std::size_t>(n);
  }
  const Outcome chosen = Read(fd, blockSize);
  const Outcome whole = Read(fd, pathplot::kDefaultBlockSize);
  if (!(chosen == whole))
    std::abort(); // the block size changed the result
  if (pathplot::WidestVectors() != pathplot::TVectors::Sse2 &&
      !(Read(fd, blockSize, 0, pathplot::TVectors::Sse2) == whole))
    std::abort(); // the fast paths of the two vector widths differ
  if (size > 1) {
    const auto second = static_cast<std::int64_t>(1 + (std::size_t{data[-1]} * 131) % (size - 1));
    if (!(Read(fd, blockSize, second) == whole))
      std::abort(); // the parts changed the result
  }
  // The data as one token: the number parser must not crash, and where the fast paths take it,
  // they give the exact path's value and pixel.
  if (size <= pathplot::kMaxToken) {
    long double value = 0;
    bool wellFormed = false;
    try {
      wellFormed = pathplot::ParseNumber(data, size, value);
    } catch (const pathplot::EOverflow&) {
      wellFormed = true;
    }
    // The block's sentinel behind the token, and the bytes behind that the short paths may load.
    unsigned char token[pathplot::kMaxToken + 1 + pathplot::kLookAhead] = {};
    std::memcpy(token, data, size);
    const pathplot::TDecimal d = pathplot::ScanDecimal(token);
    if (wellFormed != d.WellFormed(token + size))
      std::abort(); // the scan and the parse disagree on the grammar
    const pathplot::TDecimal eights = pathplot::ScanDecimal<true>(token);
    if (eights.end != d.end || eights.integerDigits != d.integerDigits ||
        eights.fractionDigits != d.fractionDigits || eights.whole != d.whole ||
        eights.fraction != d.fraction || eights.exponent != d.exponent)
      std::abort(); // the scan eight digits at a time differs from the one byte by byte
    long double exact = 0;
    const bool inRange = wellFormed && pathplot::ExactValueSlow(d, exact);
    if (wellFormed) {
      long double fast = 0;
      if (pathplot::ExactValue(d, fast) != inRange ||
          (inRange && std::memcmp(&fast, &exact, 10) != 0))
        std::abort(); // the value's fast path differs from the exact one
    }
    // Where a short path takes the token whole, the exact path must give the same pixel.
    const auto sameAsExact = [&](std::int64_t shortPixel) {
      double stored = 0;
      std::int64_t pixel = 0;
      return inRange && pathplot::ToDouble(exact, stored) &&
             pathplot::RoundToInt64(stored, pixel) && pixel == shortPixel;
    };
    std::int64_t shortPixel = 0;
    if (wellFormed && pathplot::ShortPixel(d, shortPixel) && !sameAsExact(shortPixel))
      std::abort(); // the short pixel differs from the exact path
    if (wellFormed && pathplot::LongPixel(d, token, shortPixel) && !sameAsExact(shortPixel))
      std::abort(); // the long pixel differs from the exact path
    std::int64_t y = 0;
    if (pathplot::ShortPairAt(token, token + size, token, token + size, shortPixel, y) &&
        (!sameAsExact(shortPixel) || y != shortPixel))
      std::abort(); // the pair differs from the exact path
    if (pathplot::WidestVectors() == pathplot::TVectors::Avx2) {
      const unsigned char* const tokens[4] = {token, token, token, token};
      const std::size_t lengths[4] = {size, size, size, size};
      __m128i quad;
      std::int32_t pixels[4];
      const unsigned plain = pathplot::ShortQuadAt(tokens, lengths, quad);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), quad);
      if (plain != 0 && plain != 0xF)
        std::abort(); // the four quarters disagree on one token
      for (std::int32_t pixel : pixels)
        if (plain != 0 && !sameAsExact(pixel))
          std::abort(); // the quarter differs from the exact path
      if ((plain != 0) !=
          (pathplot::ShortPairAt(token, token + size, token, token + size, shortPixel, y)))
        std::abort(); // the quarters and the pair take different tokens
    }
  }
  return 0;
}
