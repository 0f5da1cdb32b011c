#include "unit1.h"

#include "plot/plot.h"

namespace pathplot {

TForm1* Form1 = nullptr;

void TForm1::Button1Click(TObject*) {
  // Until the handler returns, failure included: the error dialog then shows the usual cursor.
  const TWaitCursor wait;
  TInputFile sub;
  OpenInput(sub);
  TCanvas& canvas = *Image1->Canvas();
  UsePlotPen(canvas);
  // Drawing starts only once the whole file has been read: a bad line draws nothing.
  const TPath cesta = ReadPath(sub);
  DrawPath(canvas, cesta);
  CloseInput(sub);
}

void TForm1::Button2Click(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

void TForm1::FormCreate(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

} // namespace pathplot
