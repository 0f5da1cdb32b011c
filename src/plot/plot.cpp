#include "plot/plot.h"

namespace pathplot {

namespace {

// Sets up a canvas over the surface of a freshly started window and draws a path on it.
template <typename Draw> TBitmap RenderFresh(Draw draw) {
  // The stored window: an 800 x 600 surface, cleared through the 801 x 647 client rectangle.
  TBitmap bitmap(800, 600);
  TCanvas canvas(bitmap);
  canvas.FillRect({0, 0, 801, 647});
  UsePlotPen(canvas);
  draw(canvas);
  return bitmap;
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
  TPathDrawing drawing(canvas);
  ReadPath(sub, drawing);
  drawing.Finish();
}

TBitmap RenderFreshPlot(TInputFile& sub) {
  return RenderFresh([&](TCanvas& canvas) { ReadAndDrawPath(sub, canvas); });
}

TBitmap RenderFreshPlot(TInputFile& sub, TPointSink& also) {
  struct Both final : TPointSink {
    Both(TPointSink& a, TPointSink& b) : first(a), second(b) {}
    void Take(std::span<const TPoint> points) override {
      first.Take(points);
      second.Take(points);
    }
    TPointSink& first;
    TPointSink& second;
  };
  return RenderFresh([&](TCanvas& canvas) {
    TPathDrawing drawing(canvas);
    Both both(drawing, also);
    ReadPath(sub, both);
    drawing.Finish();
  });
}

} // namespace pathplot
