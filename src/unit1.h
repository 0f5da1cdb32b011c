// The main window: the drawing surface and the two commands under it.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"

namespace pathplot {

// Its children Image1, Button1 and Button2 and the bindings of its handlers come from its stored
// definition, unit1.form.
class TForm1 : public TForm {
public:
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TImage* Image1 = nullptr;

  // "vykresli": draws the path of "vstup.txt" over the surface once the whole file is read.
  void Button1Click(TObject* Sender);
  // "premaz": paints the surface white inside the client area.
  void Button2Click(TObject* Sender);
  void FormCreate(TObject* Sender);

  // The fields and handlers that the stored definition names.
  static const TFormClass& Published();
};

extern TForm1* Form1;

} // namespace pathplot
