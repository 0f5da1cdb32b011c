/*
 * Carries the lines' marked pixels to the canvas's raster at commit.
 */
#include "plot/pending.h"

namespace pathplot {

void TPendingLines::Commit() {
  if (!drawn_)
    return;
  layer_.CompositeOnto(canvas_.Target(), ToRgb(canvas_.Pen.Color));
  canvas_.Changed();
}

} // namespace pathplot
