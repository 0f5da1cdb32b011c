/*
 * Exits with the result of RunCheck.
 */
#include <iostream>

#include "coordinates/check.h"
#include "unit1.h"

int main(int argc, char** argv) {
  // Must precede all standard stream I/O.
  std::ios::sync_with_stdio(false);
  return pathplot::RunCheck(argc, argv, std::cout, std::cerr, pathplot::SaveFreshPlot);
}
