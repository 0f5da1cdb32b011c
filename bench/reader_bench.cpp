// ReadPath against a plain getline + strtod reader on the same generated file.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "coordinates/chunks.h"
#include "coordinates/input.h"
#include "coordinates/path.h"
#include "coordinates/steps.h"
#include "walk.h"

namespace {

using pathplot::bench::TWalkForm;
using pathplot::bench::WalkFile;

// The process's high-water mark, in KiB on Linux. It never falls, so a benchmark's figure also
// covers the peaks of those that ran before it in the same process.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Called after the timed loop, so finding the file's size costs the measurement nothing. The form
// must be the one the benchmark read, as the bytes are counted from the file it names.
void Report(benchmark::State& state, std::size_t points, std::size_t capacityBytes,
            TWalkForm form = TWalkForm::Mixed) {
  // Opened at its end, so that tellg gives the size in bytes.
  std::ifstream in(WalkFile(state.range(0), form), std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<std::int64_t>(in.tellg());
  state.SetBytesProcessed(bytes * state.iterations());
  // The points are those of one iteration. kIsRate divides by the time of the whole run, hence the
  // product with the iterations.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  // Counts capacity, not size, so the spare room left by the vector's growth is included. The sink
  // benchmarks keep no points and pass 0.
  state.counters["B/point"] = static_cast<double>(capacityBytes) / static_cast<double>(points);
  state.counters["peakRSS_MiB"] = static_cast<double>(PeakRssKiB()) / 1024;
}

void BM_ReadPath(benchmark::State& state) {
  // Outside the loop, so that making the walk on a first run is not timed.
  const std::string file = WalkFile(state.range(0));
  std::size_t points = 0, capacity = 0;
  for (auto _ : state) {
    pathplot::TInputFile sub;
    pathplot::OpenInputPath(sub, file.c_str());
    pathplot::TPath cesta = pathplot::ReadPath(sub);
    points = cesta.size();
    capacity = cesta.capacity() * sizeof(pathplot::TPoint);
    benchmark::DoNotOptimize(cesta.data());
  }
  Report(state, points, capacity);
}

// The reader alone: every point handed to a sink that keeps only their count. On every form of
// the walk (form: 0 mixed, 1 by line, 2 %.17g, 3 %.18e, 4 %f), with the fast path of each vector
// width (avx2: 0 SSE2, 1 AVX2, skipped where the processor lacks it).
void BM_ReadPathToSink(benchmark::State& state) {
  struct Count final : pathplot::TPointSink {
    void Take(std::span<const pathplot::TPoint> points) override { n += points.size(); }
    std::size_t n = 0;
  };
  // The argument is the enumerator's position in TWalkForm, so reordering the enum changes what
  // each form number measures.
  const auto form = static_cast<TWalkForm>(state.range(1));
  const auto vectors = state.range(2) != 0 ? pathplot::TVectors::Avx2 : pathplot::TVectors::Sse2;
  // Checked before WalkFile, so a skipped run makes no input.
  if (vectors == pathplot::TVectors::Avx2 && pathplot::WidestVectors() != vectors) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  const std::string file = WalkFile(state.range(0), form);
  std::size_t points = 0;
  for (auto _ : state) {
    pathplot::TInputFile sub;
    pathplot::OpenInputPath(sub, file.c_str());
    // A new sink each iteration, so the count is that of one reading and not a running total.
    Count count;
    pathplot::ReadPathUntil(sub, count, INT64_MAX, vectors);
    points = count.n;
  }
  Report(state, points, 0, form);
}

// The reader alone in parts on two threads, each part's points counted by a sink of its own.
void BM_ReadPathInChunksToSink(benchmark::State& state) {
  struct Count final : pathplot::TPointSink {
    void Take(std::span<const pathplot::TPoint> points) override { n += points.size(); }
    // A part starts from zero, and Join adds its count to another's. Addition gives the same total
    // in whatever order the parts are joined.
    Count NewPart() const { return {}; }
    void Join(const Count& later) { n += later.n; }
    std::size_t n = 0;
  };
  const std::string file = WalkFile(state.range(0));
  std::size_t points = 0;
  for (auto _ : state) {
    pathplot::TInputFile sub;
    pathplot::OpenInputPath(sub, file.c_str());
    Count count;
    pathplot::ReadPath(sub, count, pathplot::TReadOrder::SideBySide, 2);
    points = count.n;
  }
  Report(state, points, 0);
}

// The baseline turns its numbers into pixels too, and stores them as the same TPoint, so its time
// and bytes per point compare with BM_ReadPath's.
void BM_GetlineStrtod(benchmark::State& state) {
  const std::string file = WalkFile(state.range(0));
  std::size_t points = 0, capacity = 0;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::vector<pathplot::TPoint> cesta;
    std::string line;
    while (std::getline(in, line)) {
      char* end = nullptr;
      const double x = std::strtod(line.c_str(), &end);
      // Goes on from where the first number ended; strtod itself skips the space between them.
      const double y = std::strtod(end, nullptr);
      // Moves the origin to the middle of the 800 x 600 surface and turns y downwards. In the
      // default rounding mode halves go to the even integer: "1.5 2.5" gives 2 + 400 = 402 and -2
      // + 300 = 298.
      cesta.push_back({static_cast<std::int32_t>(std::llrint(x) + 400),
                       static_cast<std::int32_t>(std::llrint(-y) + 300)});
    }
    points = cesta.size();
    capacity = cesta.capacity() * sizeof(pathplot::TPoint);
    benchmark::DoNotOptimize(cesta.data());
  }
  Report(state, points, capacity);
}

BENCHMARK(BM_ReadPath)
    ->ArgName("lines")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPathToSink)
    ->ArgNames({"lines", "form", "avx2"})
    ->ArgsProduct({{1'000'000, 10'000'000}, {0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// Real time, because by default the library counts the CPU time of the main thread alone, which
// would leave out work done on another thread.
BENCHMARK(BM_ReadPathInChunksToSink)
    ->ArgName("lines")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GetlineStrtod)
    ->ArgName("lines")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

// Prints the runs as usual and keeps their times (the median when repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    // Repetitions share one run name, so each overwrites the last, and the median, reported after
    // them, is what stays.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
        times[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  // Keyed by the run's name with its arguments. The times are in the benchmark's own unit,
  // milliseconds for those here, so the unit cancels in a ratio.
  std::map<std::string, Times> times;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* lines : {"1000000", "10000000"}) {
    // ArgName puts the label into the run's name, as in BM_GetlineStrtod/lines:1000000, so this
    // text must follow the registration.
    const std::string suffix = std::string("/lines:") + lines;
    // Absent when a filter left the baseline out, and then no ratio is printed for this size. The
    // baseline's time is the dividend: 200 ms against 50 ms prints 4.00.
    const auto plain = reporter.times.find("BM_GetlineStrtod" + suffix);
    for (const char* name : {"ReadPath", "ReadPathToSink"}) {
      const auto ours = reporter.times.find("BM_" + std::string(name) + suffix);
      if (ours != reporter.times.end() && plain != reporter.times.end())
        std::printf("%s lines: %s is %.2f times as fast as getline + strtod "
                    "(%.2f by CPU time)\n",
                    lines, name, plain->second.real / ours->second.real,
                    plain->second.cpu / ours->second.cpu);
    }
  }
  benchmark::Shutdown();
  return 0;
}
