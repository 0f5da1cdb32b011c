#include "check/check.h"

#include <iostream>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return pathplot::RunCheck(argc, argv, std::cout, std::cerr);
}
