// A plot's segments gathered in a TPendingLayer and painted onto the surface once, against stroking
// them into a byte copy of the surface that is copied back at the end, as the plot's pending lines
// do: 800 x 600 RGB, pen 3, black on white. For figures side by side on a busy machine, run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true; the ratios after the
// table pair the repetitions in turn.
#include "raster/pending_layer.h"
#include "raster/stroke.h"
#include "ratios.h"
#include "segments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace pathplot {
namespace {

using bench::kHeight;
using bench::kWidth;
using bench::Seg;

constexpr int kPen = 3;
constexpr TRgb kBlack{0, 0, 0};

// A million points wandering over the surface in steps of up to `step` pixels each way.
std::vector<Seg> Walk(int step) {
  return bench::Walk(1'000'000, step);
}

// 100 000 segments 100 to 400 pixels long, each starting somewhere new on the surface.
std::vector<Seg> LongSegments() {
  return bench::LongSegments(100'000, false);
}

struct Surface {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(3 * kWidth * kHeight, 255);
  TRasterView View() { return {bytes.data(), kWidth, kHeight, 3 * kWidth}; }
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
    const TRasterView view = copy.View();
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
    TPendingLayer layer(kWidth, kHeight);
    for (const Seg& s : segs) {
      layer.Stroke(s.x1, s.y1, s.x2, s.y2, kPen);
    }
    layer.CompositeOnto(surface.View(), kBlack);
    benchmark::DoNotOptimize(surface.bytes.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, segs.size());
}

struct Point {
  std::int32_t X, Y;
};

// One plot of a walk, whose segments join end to start: a fresh layer, the walk's points stroked
// in one path, the layer painted onto the surface.
void LayerPath(benchmark::State& state, const std::vector<Seg>& segs) {
  std::vector<Point> points;
  for (const Seg& s : segs) {
    points.push_back({s.x2, s.y2});
  }
  const Point from{segs.front().x1, segs.front().y1};
  Surface surface;
  for (auto _ : state) {
    TPendingLayer layer(kWidth, kHeight);
    layer.StrokePath(from, std::span<const Point>(points), kPen);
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
void BM_Walk4_LayerPath(benchmark::State& state) {
  LayerPath(state, Walk(4));
}
void BM_Walk10_ByteCopy(benchmark::State& state) {
  ByteCopy(state, Walk(10));
}
void BM_Walk10_Layer(benchmark::State& state) {
  Layer(state, Walk(10));
}
void BM_Walk10_LayerPath(benchmark::State& state) {
  LayerPath(state, Walk(10));
}
void BM_Long_ByteCopy(benchmark::State& state) {
  ByteCopy(state, LongSegments());
}
void BM_Long_Layer(benchmark::State& state) {
  Layer(state, LongSegments());
}

BENCHMARK(BM_Walk4_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk4_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk4_LayerPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk10_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk10_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk10_LayerPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_Layer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pathplot

int main(int argc, char** argv) {
  return pathplot::bench::RunWithRatios(
      argc, argv, "segments/s", "Ratios of segments per second, layer / byte copy:",
      {{"walk, steps up to 4", "BM_Walk4_Layer", "BM_Walk4_ByteCopy"},
       {"walk, steps up to 4, as a path", "BM_Walk4_LayerPath", "BM_Walk4_ByteCopy"},
       {"walk, steps up to 10", "BM_Walk10_Layer", "BM_Walk10_ByteCopy"},
       {"walk, steps up to 10, as a path", "BM_Walk10_LayerPath", "BM_Walk10_ByteCopy"},
       {"long segments", "BM_Long_Layer", "BM_Long_ByteCopy"}});
}
