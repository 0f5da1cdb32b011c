// A raster as the bytes of a PNG file, made in memory so that the caller decides how and where
// they are written.
#pragma once

#include "raster/raster.h"

#include <optional>
#include <string>

namespace pathplot {

// The PNG of `raster`: 8-bit RGB, no interlacing, no other chunk. Nothing for an empty raster,
// which no PNG can hold. Raises std::bad_alloc when memory runs out.
std::optional<std::string> EncodePng(const TRaster& raster);

} // namespace pathplot
