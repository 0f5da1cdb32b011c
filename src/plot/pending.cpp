#include "plot/pending.h"

#include <cstring>

namespace pathplot {

void TPendingCopy::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  drawn_ = true;
  if (!copy_.Empty())
    StrokeSegment(copy_.View(), x1, y1, x2, y2, canvas_.Pen.Width, ToRgb(canvas_.Pen.Color));
}

void TPendingCopy::Commit() {
  if (!drawn_)
    return;
  const RasterView target = canvas_.Target();
  std::memcpy(target.bits, copy_.Bits(), copy_.SizeInBytes());
  canvas_.Changed();
}

} // namespace pathplot
