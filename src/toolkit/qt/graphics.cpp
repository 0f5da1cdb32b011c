/*
 * Lends Qt a view of the raster's pixels, which must outlive the image.
 */
#include "toolkit/qt/graphics.h"

namespace pathplot {

QImage ShownImage(const TRaster& raster) {
  if (raster.Empty())
    return {};
  return {raster.Bits(), raster.Width(), raster.Height(), raster.BytesPerLine(),
          QImage::Format_RGB888};
}

} // namespace pathplot
