// Lines that reach a canvas's raster only once a whole path has been drawn.
#pragma once

#include "canvas/canvas.h"
#include "coordinates/path.h"
#include "raster/pending_layer.h"

#include <cstdint>
#include <span>

namespace pathplot {

// Lines drawn with a canvas's pen that take effect on its raster only when committed: lines
// abandoned before that never reach the raster. Nothing else draws on the raster meanwhile, and
// the pen does not change, so the pixels the lines cover, kept one bit each, are all a commit
// needs. Raises std::bad_alloc when the layer cannot be had.
class TPendingLines {
public:
  explicit TPendingLines(TCanvas& canvas)
      : canvas_(canvas), layer_(canvas.Raster().Width(), canvas.Raster().Height()) {}

  // Strokes the segment as TCanvas::Line would, onto the layer.
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    drawn_ = true;
    layer_.Stroke(x1, y1, x2, y2, canvas_.Pen.Width);
  }
  // Strokes the segments from `from` to to[0] and on from point to point, as Line for each.
  void Lines(const TPoint& from, std::span<const TPoint> to) {
    drawn_ = drawn_ || !to.empty();
    layer_.StrokePath(from, to, canvas_.Pen.Width);
  }
  // Puts the lines on the raster in the pen's colour and announces the change once. Does nothing
  // when no line was drawn; raises the canvas's EInvalidOperation when lines were drawn and the
  // raster has no pixels, as their first TCanvas::Line would have.
  void Commit();

  // Adds the lines of `other`, drawn apart with the same canvas (a chunk of the path each).
  TPendingLines& operator|=(const TPendingLines& other) {
    layer_ |= other.layer_;
    drawn_ = drawn_ || other.drawn_;
    return *this;
  }

private:
  TCanvas& canvas_;
  TPendingLayer layer_;
  bool drawn_ = false;
};

} // namespace pathplot
