// A raster as the bytes of a PNG file, made in memory so that the caller decides how and where
// they are written.
#pragma once

#include "graphics/graphics.h"

#include <optional>
#include <string>

namespace pathplot {

// The PNG of `bitmap`; nothing when Qt cannot encode it. Its copy raises std::bad_alloc when
// memory runs out.
std::optional<std::string> EncodePng(const TBitmap& bitmap);

} // namespace pathplot
