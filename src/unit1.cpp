#include "unit1.h"

#include "plot/plot.h"

namespace pathplot {

TForm1* Form1 = nullptr;

const TFormClass& TForm1::Published() {
  static const TFormClass published{
      "TForm1",
      {Publish("Button1", &TForm1::Button1), Publish("Button2", &TForm1::Button2),
       Publish("Image1", &TForm1::Image1)},
      {Publish("Button1Click", &TForm1::Button1Click),
       Publish("Button2Click", &TForm1::Button2Click), Publish("FormCreate", &TForm1::FormCreate)}};
  return published;
}

void TForm1::Button1Click(TObject*) {
  // Until the handler returns, failure included: the error dialog then shows the usual cursor.
  const TWaitCursor wait;
  TInputFile sub;
  OpenInput(sub);
  TCanvas& canvas = *Image1->Canvas();
  UsePlotPen(canvas);
  // No point list `cesta`: each segment is drawn as its points are read, into a layer that reaches
  // the surface only once the whole file has been read. A bad line draws nothing, and memory stays
  // the same for a file of any length. Read in parts side by side where the file allows it.
  ReadAndDraw(sub, canvas, TReadOrder::SideBySide);
  CloseInput(sub);
}

void TForm1::Button2Click(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

void TForm1::FormCreate(TObject*) {
  Image1->Canvas()->FillRect(ClientRect());
}

} // namespace pathplot
