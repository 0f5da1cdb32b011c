// The plot command's drawing, shared by the window and pathplot-check.
#pragma once

#include "canvas/canvas.h"
#include "coordinates/input.h"
#include "coordinates/path.h"
#include "plot/pending.h"
#include "raster/raster.h"

#include <span>

namespace pathplot {

// The pen and brush of a plot: brush white, pen black, pen width 3, set in that order.
void UsePlotPen(TCanvas& canvas);

// Draws a path as its points arrive, each segment from a point to the next in order, into a
// pending layer: the raster sees nothing of it until Finish. One point or none draws nothing.
class TPathDrawing final : public TPointSink {
public:
  explicit TPathDrawing(TPendingLines& pending) : pending_(pending) {}

  void Take(std::span<const TPoint> points) override;
  // Puts the whole path on the raster, once every point has been taken (see
  // TPendingLines::Commit). Without Finish nothing is drawn.
  void Finish() { pending_.Commit(); }

private:
  TPendingLines& pending_;
  TPoint last_{};
  bool started_ = false;
};

// Reads the file and draws its path with the canvas's pen in one pass. A failure of the file
// leaves the raster as it was; the canvas's own failures come only after the whole file has been
// read.
void ReadAndDrawPath(TInputFile& sub, TCanvas& canvas);

// The surface as one "vykresli" press of the file leaves a freshly started window, read and drawn
// in one pass. `also` takes the same points in the same batches as they are read, e.g. to sum
// them up without a second pass.
TRaster RenderFreshPlot(TInputFile& sub);
TRaster RenderFreshPlot(TInputFile& sub, TPointSink& also);

} // namespace pathplot
