// A plot's segments gathered in a PendingLayer and painted onto the surface once, against stroking
// them into a byte copy of the surface that is copied back at the end, as the plot's pending lines
// do: 800 x 600 RGB, pen 3, black on white. For figures side by side on a busy machine, run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true; the ratios after the
// table pair the repetitions in turn.
#include "raster/pending_layer.h"
#include "raster/stroke.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace pathplot {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPen = 3;
constexpr Rgb kBlack{0, 0, 0};

struct Seg {
  std::int32_t x1, y1, x2, y2;
};

// A million points wandering over the surface in steps of up to `step` pixels each way.
std::vector<Seg> Walk(int step) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int> delta(-step, step);
  std::vector<Seg> segs;
  int x = kWidth / 2, y = kHeight / 2;
  for (int i = 1; i < 1'000'000; ++i) {
    const int nx = std::clamp(x + delta(rng), 0, kWidth - 1);
    const int ny = std::clamp(y + delta(rng), 0, kHeight - 1);
    segs.push_back({x, y, nx, ny});
    x = nx;
    y = ny;
  }
  return segs;
}

// 100 000 segments 100 to 400 pixels long, each starting somewhere new on the surface.
std::vector<Seg> LongSegments() {
  std::mt19937_64 rng(2);
  std::uniform_int_distribution<int> px(0, kWidth - 1), py(0, kHeight - 1);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), length(100, 400);
  std::vector<Seg> segs;
  while (segs.size() < 100'000) {
    const int x = px(rng), y = py(rng);
    const double a = angle(rng), l = length(rng);
    const int ex = x + static_cast<int>(std::lround(l * std::cos(a)));
    const int ey = y + static_cast<int>(std::lround(l * std::sin(a)));
    segs.push_back({x, y, ex, ey});
  }
  return segs;
}

struct Surface {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(3 * kWidth * kHeight, 255);
  RasterView View() { return {bytes.data(), kWidth, kHeight, 3 * kWidth}; }
};

void SetRate(benchmark::State& state, std::size_t segments) {
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// One plot: a byte copy of the surface, each segment stroked into it, the copy put back.
void ByteCopy(benchmark::State& state, const std::vector<Seg>& segs) {
  Surface surface;
  for (auto _ : state) {
    Surface copy = surface;
    const RasterView view = copy.View();
    for (const Seg& s : segs) {
      StrokeSegment(view, s.x1, s.y1, s.x2, s.y2, kPen, kBlack);
    }
    std::memcpy(surface.bytes.data(), copy.bytes.data(), copy.bytes.size());
    benchmark::DoNotOptimize(surface.bytes.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, segs.size());
}

// One plot: a fresh layer, each segment stroked into it, the layer painted onto the surface.
void Layer(benchmark::State& state, const std::vector<Seg>& segs) {
  Surface surface;
  for (auto _ : state) {
    PendingLayer layer(kWidth, kHeight);
    for (const Seg& s : segs) {
      layer.Stroke(s.x1, s.y1, s.x2, s.y2, kPen);
    }
    layer.CompositeOnto(surface.View(), kBlack);
    benchmark::DoNotOptimize(surface.bytes.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, segs.size());
}

void BM_Walk4_ByteCopy(benchmark::State& state) {
  ByteCopy(state, Walk(4));
}
void BM_Walk4_Layer(benchmark::State& state) {
  Layer(state, Walk(4));
}
void BM_Walk10_ByteCopy(benchmark::State& state) {
  ByteCopy(state, Walk(10));
}
void BM_Walk10_Layer(benchmark::State& state) {
  Layer(state, Walk(10));
}
void BM_Long_ByteCopy(benchmark::State& state) {
  ByteCopy(state, LongSegments());
}
void BM_Long_Layer(benchmark::State& state) {
  Layer(state, LongSegments());
}

BENCHMARK(BM_Walk4_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk4_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk10_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk10_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_Layer)->Unit(benchmark::kMillisecond);

// Shows the table as usual and keeps each repetition's rate for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("segments/s");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        const std::string name = run.benchmark_name();
        rates[name.substr(0, name.find('/'))].push_back(it->second.value);
      }
    }
  }
  std::map<std::string, std::vector<double>> rates;
};

void PrintRatio(const RateReporter& r, const char* what, const std::string& fast,
                const std::string& slow) {
  const auto f = r.rates.find(fast), s = r.rates.find(slow);
  if (f == r.rates.end() || s == r.rates.end()) {
    return;
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(f->second.size(), s->second.size()); ++i) {
    ratios.push_back(f->second[i] / s->second[i]);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-44s min %6.2f  median %6.2f  max %6.2f\n", what, ratios.front(),
              ratios[ratios.size() / 2], ratios.back());
}

} // namespace
} // namespace pathplot

int main(int argc, char** argv) {
  using namespace pathplot;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios of segments per second, layer / byte copy:\n");
  PrintRatio(reporter, "walk, steps up to 4", "BM_Walk4_Layer", "BM_Walk4_ByteCopy");
  PrintRatio(reporter, "walk, steps up to 10", "BM_Walk10_Layer", "BM_Walk10_ByteCopy");
  PrintRatio(reporter, "long segments", "BM_Long_Layer", "BM_Long_ByteCopy");
  benchmark::Shutdown();
  return 0;
}
