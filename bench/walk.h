// The benchmarks' input: a random walk inside the surface, integers and numbers with 1 to 3
// decimals, from a fixed seed. Made by the first benchmark that reads it and kept in the build
// folder for later runs; listing the benchmarks makes nothing.
//
// How the numbers are written: each its own way (40 % integers, 20 % each with 1, 2 and 3
// decimals), as %g or a spreadsheet writes them, so that no branch on a number's form can be
// learnt; or by line, line i with i % 4 decimals, where every such branch is predictable; or in
// full, as tools write doubles: %.17g (a double's round trip: Python's repr, JSON), %.18e
// (numpy.savetxt's default), %f (C's default). The full forms' points are the same walk's, each
// moved by less than a thousandth so that every digit is used.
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

enum class TWalkForm { Mixed, ByLine, G17, E18, F6 };

// The file name's mark of each form.
inline const char* FormName(TWalkForm form) {
  static const char* const names[] = {"mixed", "by-line", "g17", "e18", "f6"};
  return names[static_cast<int>(form)];
}

// The walk of the given length, made first if no earlier run made it.
inline std::string WalkFile(std::int64_t lines, TWalkForm form = TWalkForm::Mixed) {
  const std::string file = std::string(PATHPLOT_BENCH_DATA_DIR) + "/walk-" + std::to_string(lines) +
                           "-" + FormName(form) + "-seed20261215.txt";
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
  std::int64_t line = 0;
  const auto put = [&](std::int64_t v) {
    if (form >= TWalkForm::G17) {
      static const char* const formats[] = {"%.17g", "%.18e", "%f"};
      const double jitter = static_cast<double>(random() >> 11) * 0x1p-53 / 1000;
      std::fprintf(f, formats[static_cast<int>(form) - static_cast<int>(TWalkForm::G17)],
                   static_cast<double>(v) / 1000 + jitter);
      return;
    }
    static constexpr int kMixed[] = {0, 0, 1, 2, 3}; // 40 % integers, 20 % each of the others
    const int decimals =
        form == TWalkForm::Mixed ? kMixed[random() % 5] : static_cast<int>(line % 4);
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
  for (; line < lines; ++line) {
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
