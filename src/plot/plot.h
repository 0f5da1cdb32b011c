// The plot command's drawing, shared by the window and pathplot-check.
#pragma once

#include "canvas/canvas.h"
#include "coordinates/chunks.h"
#include "coordinates/input.h"
#include "coordinates/path.h"
#include "plot/pending.h"
#include "raster/raster.h"

#include <span>

namespace pathplot {

// The pen and brush of a plot: brush white, pen black, pen width 3, set in that order.
void UsePlotPen(TCanvas& canvas);

// Draws a path as its points arrive, each segment from a point to the next in order, into pending
// lines: the raster sees nothing of it until Finish. One point or none draws nothing. A part of a
// path read side by side (PathPart): drawings of its parts join into the drawing of the whole.
class TPathDrawing final : public TPointSink {
public:
  explicit TPathDrawing(TCanvas& canvas) : canvas_(&canvas), pending_(canvas) {}

  void Take(std::span<const TPoint> points) override;
  // An empty drawing with the same canvas, for a part of the path that is read apart.
  TPathDrawing NewPart() const { return TPathDrawing(*canvas_); }
  // Takes over the drawing of the points that follow this one's in the file, drawn apart: their
  // lines, and the segment that joins the two.
  void Join(const TPathDrawing& later);
  // Puts the whole path on the raster, once every point has been taken (see
  // TPendingLines::Commit). Without Finish nothing is drawn.
  void Finish() { pending_.Commit(); }

private:
  TCanvas* canvas_;
  TPendingLines pending_;
  TPoint first_{};
  TPoint last_{};
  bool started_ = false;
};

// Reads the file, in `order`, and draws its path with the canvas's pen in one pass. A failure of
// the file leaves the raster as it was; the canvas's own failures come only after the whole file
// has been read.
void ReadAndDraw(TInputFile& sub, TCanvas& canvas, TReadOrder order);

// The surface as a freshly started window shows it, with the plot's pen set: what one press of
// "vykresli" draws on there.
class TFreshSurface {
public:
  TFreshSurface();
  TFreshSurface(const TFreshSurface&) = delete;
  TFreshSurface& operator=(const TFreshSurface&) = delete;

  TCanvas& Canvas() { return canvas_; }
  const TRaster& Raster() const { return raster_; }

private:
  TRaster raster_;
  TCanvas canvas_;
};

// The surface as one "vykresli" press of the file, read in `order`, leaves a freshly started
// window.
TRaster RenderFreshPlot(TInputFile& sub, TReadOrder order);

} // namespace pathplot
