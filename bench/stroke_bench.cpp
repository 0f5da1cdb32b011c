// StrokeSegment against QPainter drawing the same 3-pixel round-capped black segments on an
// 800 x 600 RGB888 image, and StrokeSegment on far-away and huge segments against segments of the
// same visible length inside the surface. Prints the ratios after the table.
#include "raster/stroke.h"
#include "ratios.h"
#include "segments.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace pathplot {
namespace {

using bench::kHeight;
using bench::kWidth;
using bench::Seg;

constexpr int kPen = 3;
constexpr TRgb kBlack{0, 0, 0};

// 10 million points wandering over the surface in steps of up to 4 pixels each way.
std::vector<Seg> RandomWalk() {
  return bench::Walk(10'000'000, 4);
}

// One million segments 100 to 400 pixels long, each starting and ending on the surface.
std::vector<Seg> LongSegments() {
  return bench::LongSegments(1'000'000, true);
}

// The long segments moved a million pixels away: nothing of them is visible.
std::vector<Seg> FarOutside() {
  std::vector<Seg> segs = LongSegments();
  for (Seg& s : segs) {
    s.x1 += 1'000'000;
    s.x2 += 1'000'000;
    s.y1 -= 3'000'000;
    s.y2 -= 3'000'000;
  }
  return segs;
}

// Chords of the surface from edge to edge; `stretch` pushes both ends out along the same line to
// near the 32-bit limits, so the visible part stays the same.
std::vector<Seg> Chords(bool stretch) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> side(0, 3), px(0, kWidth - 1), py(0, kHeight - 1);
  auto edgePoint = [&](int s) -> std::pair<std::int64_t, std::int64_t> {
    switch (s) {
    case 0:
      return {0, py(rng)};
    case 1:
      return {kWidth - 1, py(rng)};
    case 2:
      return {px(rng), 0};
    default:
      return {px(rng), kHeight - 1};
    }
  };
  std::vector<Seg> segs;
  while (segs.size() < 1'000'000) {
    const int s1 = side(rng), s2 = side(rng);
    if (s1 == s2) {
      continue;
    }
    auto [x1, y1] = edgePoint(s1);
    auto [x2, y2] = edgePoint(s2);
    if (stretch) {
      const std::int64_t a = x2 - x1, b = y2 - y1;
      const std::int64_t k =
          ((std::int64_t{1} << 31) - 1000) / (std::max(std::abs(a), std::abs(b)) + 1);
      x1 -= k * a;
      y1 -= k * b;
      x2 += k * a;
      y2 += k * b;
    }
    segs.push_back({static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                    static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2)});
  }
  return segs;
}

QImage WhiteSurface() {
  QImage image(kWidth, kHeight, QImage::Format_RGB888);
  image.fill(Qt::white);
  return image;
}

void SetRate(benchmark::State& state, std::size_t segments) {
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void Stroke(benchmark::State& state, const std::vector<Seg>& segs) {
  QImage image = WhiteSurface();
  const TRasterView view{image.bits(), image.width(), image.height(), image.bytesPerLine()};
  for (auto _ : state) {
    for (const Seg& s : segs) {
      StrokeSegment(view, s.x1, s.y1, s.x2, s.y2, kPen, kBlack);
    }
    benchmark::DoNotOptimize(image.bits());
    benchmark::ClobberMemory();
  }
  SetRate(state, segs.size());
}

void Painter(benchmark::State& state, const std::vector<Seg>& segs) {
  QImage image = WhiteSurface();
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, kPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Seg& s : segs) {
      painter.drawLine(QPointF(s.x1 + 0.5, s.y1 + 0.5), QPointF(s.x2 + 0.5, s.y2 + 0.5));
    }
    painter.end();
    benchmark::DoNotOptimize(image.bits());
    benchmark::ClobberMemory();
  }
  SetRate(state, segs.size());
}

void BM_RandomWalk_Stroke(benchmark::State& state) {
  Stroke(state, RandomWalk());
}
void BM_RandomWalk_QPainter(benchmark::State& state) {
  Painter(state, RandomWalk());
}
void BM_Long_Stroke(benchmark::State& state) {
  Stroke(state, LongSegments());
}
void BM_Long_QPainter(benchmark::State& state) {
  Painter(state, LongSegments());
}
void BM_FarOutside_Stroke(benchmark::State& state) {
  Stroke(state, FarOutside());
}
void BM_Chords_Stroke(benchmark::State& state) {
  Stroke(state, Chords(false));
}
void BM_HugeChords_Stroke(benchmark::State& state) {
  Stroke(state, Chords(true));
}

BENCHMARK(BM_RandomWalk_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomWalk_QPainter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Long_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_QPainter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FarOutside_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chords_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeChords_Stroke)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pathplot

int main(int argc, char** argv) {
  return pathplot::bench::RunWithRatios(
      argc, argv, "segments/s", "Ratios of segments per second:",
      {{"random walk, StrokeSegment / QPainter (want >= 30)", "BM_RandomWalk_Stroke",
        "BM_RandomWalk_QPainter"},
       {"long segments, StrokeSegment / QPainter (want >= 4)", "BM_Long_Stroke",
        "BM_Long_QPainter"},
       {"far outside / same segments inside (want >= 1)", "BM_FarOutside_Stroke", "BM_Long_Stroke"},
       {"ends near 2^31 / same chords inside (want >= 1)", "BM_HugeChords_Stroke",
        "BM_Chords_Stroke"}});
}
