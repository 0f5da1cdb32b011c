// The main window: the drawing surface and the two commands under it.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "ui_unit1.h"

namespace pathplot {

// Its children Image1, Button1 and Button2 and the bindings of its handlers come from its stored
// definition, unit1.ui.
class TForm1 : public TForm, public Ui::TForm1 {
  Q_OBJECT

public slots:
  // "vykresli": draws the path of "vstup.txt" over the surface once the whole file is read.
  void Button1Click(TObject* Sender);
  // "premaz": paints the surface white inside the client area.
  void Button2Click(TObject* Sender);
  void FormCreate(TObject* Sender);
};

extern TForm1* Form1;

} // namespace pathplot
