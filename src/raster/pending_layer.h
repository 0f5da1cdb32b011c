// A plot's pending segments as one bit per pixel, painted onto the surface at once.
#pragma once

#include "raster/raster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pathplot {

// The pixels that a plot's segments cover, one bit each, for a raster of width x height pixels.
// Painting them onto the raster in the pen's colour gives, pixel for pixel, what StrokeSegment
// gives segment by segment with that pen. Layers drawn apart, a worker's chunk each, join with
// |=, since the pixels that a set of segments covers do not depend on the order of drawing.
class TPendingLayer {
public:
  // An empty layer; sizes below 0 count as 0.
  TPendingLayer(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Marks the pixels that StrokeSegment paints for this segment with a pen penWidth wide.
  void Stroke(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int penWidth);

  // Adds the marks of `other`, which must have the same size (std::invalid_argument otherwise).
  TPendingLayer& operator|=(const TPendingLayer& other);

  // Paints `color` onto every pixel of `raster` marked here; every other pixel keeps its colour.
  // Pixels beyond either one's size are left alone.
  void CompositeOnto(const TRasterView& raster, TRgb color) const;

private:
  TBitRasterView View() { return {words_.data(), width_, height_, wordsPerLine_}; }
  // Stroke's exact path, out of line: the common path then copies no view for it.
  [[gnu::noinline]] void StrokeExactly(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                       std::int32_t y2, int penWidth);

  int width_;
  int height_;
  // One word more than the columns need: a stamp straddling a word may touch the next one.
  std::ptrdiff_t wordsPerLine_;
  std::vector<std::uint64_t> words_;
};

} // namespace pathplot
