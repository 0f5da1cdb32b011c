// Lines that reach a canvas's raster only once a whole path has been drawn.
#pragma once

#include "canvas/canvas.h"

#include <cstdint>

namespace pathplot {

// Lines drawn with a canvas's pen that take effect on its raster only when committed: lines
// abandoned before that never reach the raster. Nothing else draws on the raster meanwhile.
class TPendingLayer {
public:
  virtual ~TPendingLayer() = default;

  // Strokes the segment as TCanvas::Line would, onto the layer.
  virtual void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) = 0;
  // Puts the lines on the raster and announces the change once. Does nothing when no line was
  // drawn; raises the canvas's EInvalidOperation when lines were drawn and the raster has no
  // pixels, as their first TCanvas::Line would have.
  virtual void Commit() = 0;
};

// The layer as a whole copy of the raster, which takes the raster's place on commit. Holds one
// raster's worth of memory, however many lines are drawn; raises std::bad_alloc when it cannot.
class TPendingCopy final : public TPendingLayer {
public:
  explicit TPendingCopy(TCanvas& canvas) : canvas_(canvas), copy_(canvas.Raster()) {}

  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
  void Commit() override;

private:
  TCanvas& canvas_;
  TRaster copy_;
  bool drawn_ = false;
};

} // namespace pathplot
