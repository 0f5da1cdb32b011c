#include "toolkit/application.h"
#include "unit1.h"

using namespace pathplot;

int main(int argc, char* argv[]) {
  RequireDerivedFormResource = true;
  Application.Initialize(argc, argv);
  Application.CreateForm(Form1);
  Application.Run();
}
