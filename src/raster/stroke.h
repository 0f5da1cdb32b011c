// Rasterising a straight, round-capped stroke straight into raster memory.
//
// Who uses which path: the window and pathplot-check draw a plot into a TPendingLayer, whose short
// segments come from its masks and whose others from the bit raster's StrokeSegment (TBitSpans
// inside). The 24-bit StrokeSegment (TRgbSpans and FillBytes inside) serves only TCanvas::Line,
// with which neither program draws a plot.
// Both compute in the floating-point setting of system/system.h, which they make on the
// calling thread.
#pragma once

#include "raster/raster.h"

#include <cstdint>

namespace pathplot {

// Paints with `color` every pixel of `raster` whose centre lies within distance width / 2 of the
// segment from (x1, y1) to (x2, y2) (pixel centres sit at integer coordinates); every other pixel
// keeps its colour. End points may be anywhere in the 32-bit range; the work is bounded by the
// raster, not by the segment's length.
void StrokeSegment(const TRasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width, TRgb color);

// Sets the bit of every pixel that StrokeSegment paints on a 24-bit raster of the same size; every
// other bit keeps its value.
void StrokeSegment(const TBitRasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width);

} // namespace pathplot
