#include "plot/plot.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace pathplot {

namespace {

// Sets up a canvas over the surface of a freshly started window and draws a path on it.
template <typename Draw> TRaster RenderFresh(Draw draw) {
  // The stored window: an 800 x 600 surface, cleared through the 801 x 647 client rectangle.
  TRaster raster(800, 600);
  TCanvas canvas(raster);
  canvas.FillRect({0, 0, 801, 647});
  UsePlotPen(canvas);
  draw(canvas);
  return raster;
}

// As many chunks as the machine runs threads side by side.
std::size_t Workers() {
  return std::max(1U, std::thread::hardware_concurrency());
}

// Reads the file and draws its path, handing the points to `also` too, in order, on one thread.
void ReadAndDraw(TInputFile& sub, TCanvas& canvas, TPointSink& also) {
  struct Both final : TPointSink {
    Both(TPointSink& a, TPointSink& b) : first(a), second(b) {}
    void Take(std::span<const TPoint> points) override {
      first.Take(points);
      second.Take(points);
    }
    TPointSink& first;
    TPointSink& second;
  };
  TPathDrawing drawing(canvas);
  Both both(drawing, also);
  ReadPath(sub, both);
  drawing.Finish();
}

// Reads the file in chunks side by side, each drawn apart (and reported apart in `also`, where
// there is one), then joins the drawings in file order and puts the path on the raster once.
void ReadAndDrawSideBySide(TInputFile& sub, TCanvas& canvas, TPartedReport* also) {
  struct Part final : TChunkSink {
    Part(TCanvas& canvas, std::unique_ptr<TChunkSink> report)
        : drawing(canvas), also(std::move(report)) {}
    void Take(std::span<const TPoint> points) override {
      drawing.Take(points);
      if (also)
        also->Take(points);
    }
    TPathDrawing drawing;
    std::unique_ptr<TChunkSink> also;
  };
  const std::vector<std::unique_ptr<TChunkSink>> parts = ReadPathInChunks(sub, Workers(), [&] {
    return std::make_unique<Part>(canvas, also ? also->NewPart() : nullptr);
  });
  if (parts.empty())
    return;
  TPathDrawing& whole = static_cast<Part&>(*parts.front()).drawing;
  for (const std::unique_ptr<TChunkSink>& sink : parts) {
    Part& part = static_cast<Part&>(*sink);
    if (&part.drawing != &whole)
      whole.Join(part.drawing);
    if (also)
      also->Join(*part.also);
  }
  whole.Finish();
}

} // namespace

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
    i = 1;
  }
  for (; i < points.size(); ++i) {
    pending_.Line(last_.X, last_.Y, points[i].X, points[i].Y);
    last_ = points[i];
  }
}

void TPathDrawing::Join(const TPathDrawing& later) {
  pending_ |= later.pending_;
  if (!later.started_)
    return;
  if (started_)
    pending_.Line(last_.X, last_.Y, later.first_.X, later.first_.Y);
  else
    first_ = later.first_;
  started_ = true;
  last_ = later.last_;
}

void ReadPathSideBySide(TInputFile& sub, TPartedReport& report) {
  const std::vector<std::unique_ptr<TChunkSink>> parts =
      ReadPathInChunks(sub, Workers(), [&] { return report.NewPart(); });
  for (const std::unique_ptr<TChunkSink>& part : parts)
    report.Join(*part);
}

void ReadAndDrawPath(TInputFile& sub, TCanvas& canvas) {
  ReadAndDrawSideBySide(sub, canvas, nullptr);
}

TRaster RenderFreshPlot(TInputFile& sub) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDrawSideBySide(sub, canvas, nullptr); });
}

TRaster RenderFreshPlot(TInputFile& sub, TPointSink& also) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDraw(sub, canvas, also); });
}

TRaster RenderFreshPlotSideBySide(TInputFile& sub, TPartedReport& also) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDrawSideBySide(sub, canvas, &also); });
}

} // namespace pathplot
