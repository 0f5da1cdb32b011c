#include "plot/plot.h"

namespace pathplot {

void UsePlotPen(TCanvas& canvas) {
  canvas.Brush.Color = clWhite;
  canvas.Pen.Color = clBlack;
  canvas.Pen.Width = 3;
}

void DrawPath(TCanvas& canvas, const TPath& cesta) {
  for (std::size_t i = 0; i + 1 < cesta.size(); ++i)
    canvas.Line(cesta[i].X, cesta[i].Y, cesta[i + 1].X, cesta[i + 1].Y);
}

TBitmap RenderFreshPlot(const TPath& cesta) {
  // The stored window: an 800 x 600 surface, cleared through the 801 x 647 client rectangle.
  TBitmap bitmap(800, 600);
  TCanvas canvas(bitmap);
  canvas.FillRect({0, 0, 801, 647});
  UsePlotPen(canvas);
  DrawPath(canvas, cesta);
  return bitmap;
}

} // namespace pathplot
