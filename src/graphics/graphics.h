// The raster of the image control as Qt shows it in the window: the raster's own memory as a
// QImage.
#pragma once

#include "canvas/canvas.h"
#include "raster/raster.h"

#include <QImage>

namespace pathplot {

// A raster that Qt can paint: Image() shows the raster's own memory, without a copy, and always
// its current pixels. Raises EOutOfMemory when the pixels cannot be had.
class TBitmap : public TRaster {
public:
  TBitmap(int width, int height);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  const QImage& Image() const { return image_; }

private:
  QImage image_;
};

} // namespace pathplot
