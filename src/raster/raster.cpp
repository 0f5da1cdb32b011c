#include "raster/raster.h"

#include <cstring>

namespace pathplot {

TRaster::TRaster(int width, int height)
    : width_(width > 0 && height > 0 ? width : 0), height_(width_ > 0 ? height : 0),
      bytesPerLine_((3 * std::ptrdiff_t{width_} + 3) & ~std::ptrdiff_t{3}),
      bytes_(static_cast<std::size_t>(bytesPerLine_ * height_)) {}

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
