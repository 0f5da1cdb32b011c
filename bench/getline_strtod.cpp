// The anchor of bench/whole_process.sh: the plain way to read a file of "x y" lines, each line
// read with getline and converted with strtod into a vector of pairs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: getline_strtod FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::pair<double, double>> points;
  std::string line;
  while (std::getline(in, line)) {
    char* end = nullptr;
    const double x = std::strtod(line.c_str(), &end);
    const double y = std::strtod(end, nullptr);
    points.emplace_back(x, y);
  }
  double sx = 0;
  double sy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
  }
  std::printf("%zu points, sum %g %g\n", points.size(), sx, sy);
  return 0;
}
