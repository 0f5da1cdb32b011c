/*
 * Draws a path into pending lines and commits them after the read. Take chains each batch of
 * points to the last one seen, and an exception from ReadPath skips Finish, so the raster stays
 * untouched.
 */
#include "plot/plot.h"

namespace pathplot {

void UsePlotPen(TCanvas& canvas) {
  canvas.Brush.Color = clWhite;
  canvas.Pen.Color = clBlack;
  canvas.Pen.Width = 3;
}

void TPathDrawing::Take(std::span<const TPoint> points) {
  if (points.empty())
    return;
  std::size_t i = 0;
  if (!started_) {
    started_ = true;
    first_ = last_ = points[0];
    // The first point only opens the path: three points give two segments, from point 0 to 1 and 1
    // to 2.
    i = 1;
  }
  pending_.Lines(last_, points.subspan(i));
  last_ = points.back();
}

void TPathDrawing::Join(const TPathDrawing& later) {
  pending_ |= later.pending_;
  if (!later.started_)
    return;
  // An empty drawing has no end to link from, so it adopts the later part's start.
  if (started_)
    pending_.Line(last_.X, last_.Y, later.first_.X, later.first_.Y);
  else
    first_ = later.first_;
  started_ = true;
  last_ = later.last_;
}

void ReadAndDraw(TInputFile& sub, TCanvas& canvas, TReadOrder order) {
  TPathDrawing drawing(canvas);
  ReadPath(sub, drawing, order);
  drawing.Finish();
}

// The stored window: an 800 x 600 surface, cleared through the 801 x 647 client rectangle.
TFreshSurface::TFreshSurface() : raster_(800, 600), canvas_(raster_) {
  canvas_.FillRect({0, 0, 801, 647});
  UsePlotPen(canvas_);
}

TRaster RenderFreshPlot(TInputFile& sub, TReadOrder order) {
  TFreshSurface surface;
  ReadAndDraw(sub, surface.Canvas(), order);
  return surface.Raster();
}

} // namespace pathplot
