// The raster of the image control, which the window shows as it is.
#pragma once

#include "raster/raster.h"

namespace pathplot {

// Raises EOutOfMemory when its pixels cannot be had.
class TBitmap : public TRaster {
public:
  TBitmap(int width, int height);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
};

} // namespace pathplot
