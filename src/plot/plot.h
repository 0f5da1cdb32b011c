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
// lines: the raster sees nothing of it until Finish. One point or none draws nothing.
class TPathDrawing final : public TPointSink {
public:
  explicit TPathDrawing(TCanvas& canvas) : pending_(canvas) {}

  void Take(std::span<const TPoint> points) override;
  // Takes over the drawing of the points that follow this one's in the file, drawn apart: their
  // lines, and the segment that joins the two.
  void Join(const TPathDrawing& later);
  // Puts the whole path on the raster, once every point has been taken (see
  // TPendingLines::Commit). Without Finish nothing is drawn.
  void Finish() { pending_.Commit(); }

private:
  TPendingLines pending_;
  TPoint first_{};
  TPoint last_{};
  bool started_ = false;
};

// A report on a path's points that can be made in parts, one a chunk of the file, read side by
// side and joined in file order.
class TPartedReport {
public:
  virtual std::unique_ptr<TChunkSink> NewPart() = 0;
  // Takes in a part; parts come in file order.
  virtual void Join(TChunkSink& part) = 0;

protected:
  ~TPartedReport() = default;
};

// Reads the whole file into `report`, in chunks side by side where the file allows it.
void ReadPathSideBySide(TInputFile& sub, TPartedReport& report);

// Reads the file and draws its path with the canvas's pen in one pass. A failure of the file
// leaves the raster as it was; the canvas's own failures come only after the whole file has been
// read.
void ReadAndDrawPath(TInputFile& sub, TCanvas& canvas);

// The surface as one "vykresli" press of the file leaves a freshly started window, read and drawn
// in one pass. `also` takes the same points in the same batches as they are read, e.g. to sum
// them up without a second pass.
TRaster RenderFreshPlot(TInputFile& sub);
// `also` takes the points in order, on one thread; a parted report takes them side by side.
TRaster RenderFreshPlot(TInputFile& sub, TPointSink& also);
TRaster RenderFreshPlotSideBySide(TInputFile& sub, TPartedReport& also);

} // namespace pathplot
