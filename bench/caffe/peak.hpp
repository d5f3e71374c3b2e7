// The single-core peak of each vector width, measured: a share of peak is
// only worth reading against what this core really sustains at the clock
// it runs under load, not against a nominal clock and a guess at its pipes.
#ifndef VYZEL_BENCH_CAFFE_PEAK_HPP_
#define VYZEL_BENCH_CAFFE_PEAK_HPP_

#include "caffe/kernels/kernels.hpp"

namespace vyzel {
namespace bench {

// GFLOP/s of one core on independent chains of the widest arithmetic of
// `isa` (AVX-512: fused multiply-adds of sixteen lanes; AVX2: of eight; the
// baseline: SSE multiplies and adds of four, as separate instructions), on
// the calling thread. Measured once per width and process (a few
// milliseconds); 0 when the processor does not run `isa`.
double MeasuredPeakGflops(caffe::kernels::Isa isa);

// The same loop timed afresh over about `seconds`, the best of `rounds`
// (for the benchmark that prints the peaks).
double MeasurePeakGflops(caffe::kernels::Isa isa, double seconds, int rounds);

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_CAFFE_PEAK_HPP_
