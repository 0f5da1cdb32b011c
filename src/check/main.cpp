#include "check/check.h"

#include <iostream>

// The standard streams stay synchronised with C's: unsynchronising them allocates new buffers
// outside any handler, and the listing is written in large chunks anyway.
int main(int argc, char** argv) {
  return pathplot::RunCheck(argc, argv, std::cout, std::cerr);
}
