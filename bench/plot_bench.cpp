// The window's plot of a generated random walk, read and drawn in one pass against reading the
// whole file into a list first and drawing it afterwards. Each plot runs in a child process of its
// own, so that its peak memory can be told apart; "nothing" is a child that only starts and ends.
// The repetitions of the three ways are interleaved, so that the machine's load falls on all alike.
#include "plot/plot.h"
#include "walk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pathplot::bench::WalkFile;

enum class Way { Nothing, ListThenDraw, OnePass };

// One plot as the window makes it, on a white surface.
void Plot(Way way, const std::string& file) {
  using namespace pathplot;
  TRaster surface(800, 600);
  TCanvas canvas(surface);
  canvas.FillRect({0, 0, 801, 647});
  TInputFile sub;
  OpenInputPath(sub, file.c_str());
  UsePlotPen(canvas);
  if (way == Way::ListThenDraw) {
    const TPath cesta = ReadPath(sub);
    for (std::size_t i = 0; i + 1 < cesta.size(); ++i)
      canvas.Line(cesta[i].X, cesta[i].Y, cesta[i + 1].X, cesta[i + 1].Y);
  } else {
    ReadAndDraw(sub, canvas, TReadOrder::SideBySide);
  }
  CloseInput(sub);
  benchmark::DoNotOptimize(surface.Bits());
}

template <Way way> void BM_Plot(benchmark::State& state) {
  const std::string file = WalkFile(state.range(0));
  long peakKiB = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      if (way != Way::Nothing)
        Plot(way, file);
      ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || status != 0) {
      state.SkipWithError("the plot's child process failed");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  state.counters["peakRSS_MiB"] = static_cast<double>(peakKiB) / 1024;
  state.counters["child_cpu_s"] = cpu / static_cast<double>(state.iterations());
}

double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)
      ->ArgName("lines")
      ->Arg(1'000'000)
      ->Arg(10'000'000)
      ->Arg(30'000'000)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("max", Max)
      ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
  Register("BM_Nothing", BM_Plot<Way::Nothing>);
  Register("BM_ListThenDraw", BM_Plot<Way::ListThenDraw>);
  Register("BM_OnePass", BM_Plot<Way::OnePass>);
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave); // a later flag of the caller's still wins
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
