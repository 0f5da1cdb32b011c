#include "raster/raster.h"

#include <cstring>
#include <new>

namespace pathplot {

namespace {

// Rows of `bytesPerLine` bytes, `height` of them; more than memory could ever hold is no number
// to compute, let alone a length error.
std::size_t SizeOf(std::ptrdiff_t bytesPerLine, int height) {
  if (height > 0 && static_cast<std::size_t>(bytesPerLine) >
                        std::vector<std::uint8_t>().max_size() / static_cast<std::size_t>(height))
    throw std::bad_alloc();
  return static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
}

} // namespace

TRaster::TRaster(int width, int height)
    : width_(width > 0 && height > 0 ? width : 0), height_(width_ > 0 ? height : 0),
      bytesPerLine_((3 * std::ptrdiff_t{width_} + 3) & ~std::ptrdiff_t{3}),
      bytes_(SizeOf(bytesPerLine_, height_)) {}

bool operator==(const TRaster& a, const TRaster& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_)
    return false;
  const std::size_t row = 3 * static_cast<std::size_t>(a.width_);
  for (int y = 0; y < a.height_; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), row) != 0)
      return false;
  return true;
}

} // namespace pathplot
