// Rounds of a measured step against a reference step of the same program, both in one process:
// each round prepares and times each step once (which goes first alternates, so that neither always
// runs on a warm or a cold cache), and the counters report the median over the rounds of the
// measured step's time over the reference's ("ratio") and each step's median time. Read the ratio:
// it holds on a slow or loaded machine where the absolute times do not. Header only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One step: `prepare` runs untimed before it; `run` is timed and says whether it did its job (an
// empty text) or what went wrong.
struct Step {
  std::function<void()> prepare;
  std::function<std::string()> run;
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline void MeasuredOverReference(benchmark::State& state, const Step& reference, const Step& measured) {
  std::vector<double> ratios, referenceMs, measuredMs;
  bool referenceFirst = true;
  for (auto _ : state) {
    double took[2] = {0, 0};  // reference, measured
    for (int which : {referenceFirst ? 0 : 1, referenceFirst ? 1 : 0}) {
      const Step& step = which == 0 ? reference : measured;
      state.PauseTiming();
      if (step.prepare) step.prepare();
      state.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      const std::string failed = step.run();
      took[which] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!failed.empty()) {
        state.SkipWithError(((which == 0 ? "reference: " : "measured: ") + failed).c_str());
        return;
      }
    }
    referenceMs.push_back(took[0]);
    measuredMs.push_back(took[1]);
    if (took[0] > 0) ratios.push_back(took[1] / took[0]);
    referenceFirst = !referenceFirst;
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["reference_ms"] = Median(referenceMs);
  state.counters["measured_ms"] = Median(measuredMs);
}

}  // namespace bench
