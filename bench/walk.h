// The benchmarks' input: a random walk inside the surface, integers and numbers with 1 to 3
// decimals, from a fixed seed. Made by the first benchmark that reads it and kept in the build
// folder for later runs; listing the benchmarks makes nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pathplot::bench {

// The walk of the given length, made first if no earlier run made it.
inline std::string WalkFile(std::int64_t lines) {
  const std::string file =
      std::string(PATHPLOT_BENCH_DATA_DIR) + "/walk-" + std::to_string(lines) + "-seed20261215.txt";
  if (std::ifstream(file).good())
    return file;
  std::filesystem::create_directories(PATHPLOT_BENCH_DATA_DIR);
  std::mt19937_64 random(20261215);
  const std::string part = file + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr)
    std::abort();
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  std::int64_t x = 0; // thousandths
  std::int64_t y = 0;
  const auto step = [&](std::int64_t& v, std::int64_t limit) {
    v += static_cast<std::int64_t>(random() % 20001) - 10000;
    v = std::max(-limit, std::min(limit, v));
  };
  const auto put = [&](std::int64_t v) {
    const int decimals = static_cast<int>(random() % 4);
    static const int scale[] = {1000, 100, 10, 1};
    const std::int64_t shown = v / scale[decimals];
    if (decimals == 0) {
      std::fprintf(f, "%lld", static_cast<long long>(shown));
    } else {
      const std::int64_t div = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
      std::fprintf(f, "%s%lld.%0*lld", shown < 0 ? "-" : "",
                   static_cast<long long>(std::llabs(shown) / div), decimals,
                   static_cast<long long>(std::llabs(shown) % div));
    }
  };
  for (std::int64_t i = 0; i < lines; ++i) {
    step(x, 400000);
    step(y, 300000);
    put(x);
    std::fputc(' ', f);
    put(y);
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0 || std::rename(part.c_str(), file.c_str()) != 0)
    std::abort();
  return file;
}

} // namespace pathplot::bench
