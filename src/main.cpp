#include "toolkit/application.h"
#include "unit1.h"

using namespace pathplot;

int main() {
  RequireDerivedFormResource = true;
  Application.Initialize();
  Application.CreateForm(Form1);
  Application.Run();
}
