#include "graphics/graphics.h"

#include "failures/failures.h"

#include <new>

namespace pathplot {

namespace {

TRaster MakeRaster(int width, int height) {
  try {
    return TRaster(width, height);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

} // namespace

TBitmap::TBitmap(int width, int height) : TRaster(MakeRaster(width, height)) {
  // Read-only over the raster's bytes: Qt never copies them, and drawing goes through the canvas.
  if (!Empty())
    image_ = QImage(static_cast<const uchar*>(Bits()), Width(), Height(), BytesPerLine(),
                    QImage::Format_RGB888);
}

} // namespace pathplot
