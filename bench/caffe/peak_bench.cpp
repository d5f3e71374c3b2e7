// The measured single-core peak of every vector width this processor runs
// (the figure each benchmark's peak_pct is read against), beside the
// nominal estimate of flops per cycle x the /proc/cpuinfo clock.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_util.hpp"
#include "peak.hpp"

namespace {

using caffe::kernels::Isa;

void BM_Peak(benchmark::State& state, Isa isa) {
  double best = 0;
  for (auto _ : state) {
    // About ten milliseconds a round; a round preempted by another job only
    // reads slower, so the best one counts.
    const double g = vyzel::bench::MeasurePeakGflops(isa, 2e-3, 5);
    if (g > best) best = g;
  }
  const double nominal = vyzel::bench::FlopsPerCycle(isa) * vyzel::bench::ClockGHz();
  state.counters["GFLOPs"] = best;
  state.counters["nominal_GFLOPs"] = nominal;
  if (nominal > 0) state.counters["of_nominal_pct"] = 100.0 * best / nominal;
  state.SetLabel(caffe::kernels::IsaName(isa));
}

const bool registered = [] {
  for (Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kBaseline}) {
    if (static_cast<int>(isa) > static_cast<int>(caffe::kernels::Supported())) continue;
    benchmark::RegisterBenchmark((std::string("Peak/") + caffe::kernels::IsaName(isa)).c_str(),
                                 BM_Peak, isa)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
