#include "plot/plot.h"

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

// Reads the file and draws its path, handing the points to `also` too where there is one. The
// one place that chooses the pending layer.
void ReadAndDraw(TInputFile& sub, TCanvas& canvas, TPointSink* also) {
  struct Both final : TPointSink {
    Both(TPointSink& a, TPointSink& b) : first(a), second(b) {}
    void Take(std::span<const TPoint> points) override {
      first.Take(points);
      second.Take(points);
    }
    TPointSink& first;
    TPointSink& second;
  };
  TPendingLines pending(canvas);
  TPathDrawing drawing(pending);
  if (also != nullptr) {
    Both both(drawing, *also);
    ReadPath(sub, both);
  } else {
    ReadPath(sub, drawing);
  }
  drawing.Finish();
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
    last_ = points[0];
    i = 1;
  }
  for (; i < points.size(); ++i) {
    pending_.Line(last_.X, last_.Y, points[i].X, points[i].Y);
    last_ = points[i];
  }
}

void ReadAndDrawPath(TInputFile& sub, TCanvas& canvas) {
  ReadAndDraw(sub, canvas, nullptr);
}

TRaster RenderFreshPlot(TInputFile& sub) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDraw(sub, canvas, nullptr); });
}

TRaster RenderFreshPlot(TInputFile& sub, TPointSink& also) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDraw(sub, canvas, &also); });
}

} // namespace pathplot
