#include "toolkit/graphics.h"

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

TBitmap::TBitmap(int width, int height) : TRaster(MakeRaster(width, height)) {}

} // namespace pathplot
