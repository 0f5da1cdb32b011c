// The raster of the image control as Qt paints it.
#pragma once

#include "raster/raster.h"

#include <QImage>

namespace pathplot {

// The raster's own memory as a read-only image, without a copy: it always shows the current
// pixels, and drawing goes through the canvas. Null for an empty raster.
QImage ShownImage(const TRaster& raster);

} // namespace pathplot
