// The segments that the stroke benchmarks draw on the 800 x 600 surface, the same every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace pathplot::bench {

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;

struct Seg {
  std::int32_t x1, y1, x2, y2;
};

// `points` points wandering over the surface in steps of up to `step` pixels each way.
inline std::vector<Seg> Walk(int points, int step) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int> delta(-step, step);
  std::vector<Seg> segs;
  segs.reserve(static_cast<std::size_t>(points - 1));
  int x = kWidth / 2, y = kHeight / 2;
  for (int i = 1; i < points; ++i) {
    const int nx = std::clamp(x + delta(rng), 0, kWidth - 1);
    const int ny = std::clamp(y + delta(rng), 0, kHeight - 1);
    segs.push_back({x, y, nx, ny});
    x = nx;
    y = ny;
  }
  return segs;
}

// `count` segments 100 to 400 pixels long, each starting somewhere new on the surface; with
// `inside`, only those that end on it too.
inline std::vector<Seg> LongSegments(std::size_t count, bool inside) {
  std::mt19937_64 rng(2);
  std::uniform_int_distribution<int> px(0, kWidth - 1), py(0, kHeight - 1);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), length(100, 400);
  std::vector<Seg> segs;
  while (segs.size() < count) {
    const int x = px(rng), y = py(rng);
    const double a = angle(rng), l = length(rng);
    const int ex = x + static_cast<int>(std::lround(l * std::cos(a)));
    const int ey = y + static_cast<int>(std::lround(l * std::sin(a)));
    if (!inside || (ex >= 0 && ex < kWidth && ey >= 0 && ey < kHeight))
      segs.push_back({x, y, ex, ey});
  }
  return segs;
}

} // namespace pathplot::bench
