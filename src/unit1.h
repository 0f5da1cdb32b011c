// The main window: the drawing surface and the two commands under it.
#pragma once

#include "coordinates/reader.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "ui_unit1.h"

namespace pathplot {

// Its children Image1, Button1 and Button2 and the bindings of its handlers come from its stored
// definition, unit1.ui.
class TForm1 : public TForm, public Ui::TForm1 {
  Q_OBJECT

public slots:
  // "vykresli": reads "vstup.txt" whole, then draws its path over the surface.
  void Button1Click(TObject* Sender);
  // "premaz": paints the surface white inside the client area.
  void Button2Click(TObject* Sender);
  void FormCreate(TObject* Sender);
};

extern TForm1* Form1;

// The pen and brush of a plot: brush white, pen black, pen width 3, set in that order.
void UsePlotPen(TCanvas& canvas);
// Draws the path's segments from each point to the next, in order; one point or none draws nothing.
void DrawPath(TCanvas& canvas, const TPath& cesta);
// The surface as one "vykresli" press of `cesta` leaves a freshly started window.
TBitmap RenderFreshPlot(const TPath& cesta);
// Writes that surface as a PNG file; false when the file cannot be written.
bool SaveFreshPlot(const TPath& cesta, const std::string& file);

} // namespace pathplot
