#include "unit1.h"

#include "coordinates/reader.h"

namespace pathplot {

TForm1* Form1 = nullptr;

void TForm1::Button1Click(TObject*) {
  TInputFile sub;
  OpenInput(sub);
  TCanvas& canvas = *Image1->Canvas();
  canvas.Brush.Color = clWhite;
  canvas.Pen.Color = clBlack;
  canvas.Pen.Width = 3;
  // Drawing starts only once the whole file has been read: a bad line draws nothing.
  const TPath cesta = ReadPath(sub);
  for (std::size_t i = 0; i + 1 < cesta.size(); ++i)
    canvas.Line(cesta[i].X, cesta[i].Y, cesta[i + 1].X, cesta[i + 1].Y);
  CloseInput(sub);
}

void TForm1::Button2Click(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

void TForm1::FormCreate(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

} // namespace pathplot
