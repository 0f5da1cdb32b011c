// ReadPath against a plain getline + strtod reader on the same generated file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "coordinates/reader.h"

namespace {

std::string FileFor(std::int64_t lines) {
  return "/tmp/pathplot-bench-" + std::to_string(lines) + "-seed20261215.txt";
}

// A random walk inside the surface: integers and numbers with 1 to 3 decimals, fixed seed.
void Generate(std::int64_t lines) {
  if (std::ifstream(FileFor(lines)).good())
    return; // made by an earlier run from the same seed
  std::mt19937_64 random(20261215);
  const std::string part = FileFor(lines) + ".part";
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
  std::fclose(f);
  std::rename(part.c_str(), FileFor(lines).c_str());
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Report(benchmark::State& state, std::size_t points, std::size_t capacityBytes) {
  std::ifstream in(FileFor(state.range(0)), std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<std::int64_t>(in.tellg());
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["B/point"] = static_cast<double>(capacityBytes) / static_cast<double>(points);
  state.counters["peakRSS_MiB"] = static_cast<double>(PeakRssKiB()) / 1024;
}

void BM_ReadPath(benchmark::State& state) {
  const std::string file = FileFor(state.range(0));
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

// The reader alone: every point handed to a sink that keeps only their count.
void BM_ReadPoints(benchmark::State& state) {
  struct Count final : pathplot::TPointSink {
    void Take(std::span<const pathplot::TPoint> points) override { n += points.size(); }
    std::size_t n = 0;
  };
  const std::string file = FileFor(state.range(0));
  std::size_t points = 0;
  for (auto _ : state) {
    pathplot::TInputFile sub;
    pathplot::OpenInputPath(sub, file.c_str());
    Count count;
    pathplot::ReadPoints(sub, count);
    points = count.n;
  }
  Report(state, points, 0);
}

void BM_GetlineStrtod(benchmark::State& state) {
  const std::string file = FileFor(state.range(0));
  std::size_t points = 0, capacity = 0;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::vector<pathplot::TPoint> cesta;
    std::string line;
    while (std::getline(in, line)) {
      char* end = nullptr;
      const double x = std::strtod(line.c_str(), &end);
      const double y = std::strtod(end, nullptr);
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
BENCHMARK(BM_ReadPoints)
    ->ArgName("lines")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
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
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
        times[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Times> times;
};

} // namespace

int main(int argc, char** argv) {
  for (std::int64_t lines : {1'000'000, 10'000'000})
    Generate(lines);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* lines : {"1000000", "10000000"}) {
    const std::string suffix = std::string("/lines:") + lines;
    const auto plain = reporter.times.find("BM_GetlineStrtod" + suffix);
    for (const char* name : {"ReadPath", "ReadPoints"}) {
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
