/*
 * Hands the command line and the program's texts to Application, has it create Form1, and then
 * enters Run.
 */
#include "toolkit/application.h"
#include "unit1.h"

using namespace pathplot;

namespace {

// Adjacent string literals join into one, so PATHPLOT_VERSION must be a macro that expands to a
// string literal.
const TProgramText kText{
    .Name = "pathplot",
    .Help = "Usage: pathplot [OPTION]...\n"
            "Open a window that plots the path listed in vstup.txt of the current folder:\n"
            "\"vykresli\" draws it over the surface, \"premaz\" paints the surface white.\n"
            "\n"
            "      --help     display this help and exit\n"
            "      --version  output version information and exit\n"
            "\n",
    .HelpEnd = "To see where vstup.txt fails, with its line and column: pathplot-check vstup.txt\n",
    .Version = "pathplot " PATHPLOT_VERSION "\n",
};

} // namespace

int main(int argc, char* argv[]) {
  RequireDerivedFormResource = true;
  Application.Initialize(argc, argv, kText);
  Application.CreateForm(Form1);
  Application.Run();
}
