// A raster as the bytes of a PNG file, made in memory so that the caller decides how and where
// they are written.
#pragma once

#include "graphics/graphics.h"

#include <optional>
#include <string>

namespace pathplot {

// The PNG of `bitmap`; nothing when it cannot be encoded (no memory for it).
std::optional<std::string> EncodePng(const TBitmap& bitmap);

} // namespace pathplot
