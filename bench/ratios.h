// The main of a benchmark program that compares: the usual table, then ratios of rates between
// pairs of benchmarks, min/median/max over the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace pathplot::bench {

// One line of ratios: the rate of `fast` over the rate of `slow`.
struct TRatio {
  const char* what;
  const char* fast;
  const char* slow;
};

// Shows the table as usual and keeps each repetition's rate of `counter` for the ratios.
class TRateReporter : public benchmark::ConsoleReporter {
public:
  explicit TRateReporter(std::string counter)
      : ConsoleReporter(OO_Tabular), counter_(std::move(counter)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find(counter_);
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        const std::string name = run.benchmark_name();
        rates[name.substr(0, name.find('/'))].push_back(it->second.value);
      }
    }
  }
  std::map<std::string, std::vector<double>> rates;

private:
  std::string counter_;
};

inline void PrintRatio(const TRateReporter& r, const TRatio& ratio) {
  const auto f = r.rates.find(ratio.fast), s = r.rates.find(ratio.slow);
  if (f == r.rates.end() || s == r.rates.end())
    return;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(f->second.size(), s->second.size()); ++i)
    if (s->second[i] > 0)
      ratios.push_back(f->second[i] / s->second[i]);
  if (ratios.empty())
    return;
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-52s min %6.2f  median %6.2f  max %6.2f\n", ratio.what, ratios.front(),
              ratios[ratios.size() / 2], ratios.back());
}

// Runs the benchmarks that the arguments ask for, then prints the ratios of `counter` under
// `heading`.
inline int RunWithRatios(int argc, char** argv, const char* counter, const char* heading,
                         std::initializer_list<TRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  TRateReporter reporter(counter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%s\n", heading);
  for (const TRatio& ratio : ratios)
    PrintRatio(reporter, ratio);
  benchmark::Shutdown();
  return 0;
}

} // namespace pathplot::bench
