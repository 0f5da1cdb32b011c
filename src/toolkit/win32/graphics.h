// The raster of the image control as Windows paints it.
#pragma once

#include "raster/raster.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace pathplot {

// The raster as the rows of a 24-bit top-down DIB: blue, green, red, rows padded to 4 bytes.
std::vector<std::uint8_t> DibBits(const TRaster& raster);

// Copies the raster one to one to `dc` from its origin.
void PaintRaster(HDC dc, const TRaster& raster);

} // namespace pathplot
