// The single-core peak of each vector width, measured: a share of peak is
// only worth reading against what this core really sustains at the clock
// it runs under load, not against a nominal clock and a guess at its pipes.
// The loops carry their instruction sets as target attributes, as the
// engine's kernels do, so every benchmark still builds for the portable
// baseline and runs on any processor.
#ifndef VYZEL_BENCH_CAFFE_PEAK_HPP_
#define VYZEL_BENCH_CAFFE_PEAK_HPP_

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "caffe/kernels/immintrin.hpp"
#include "caffe/kernels/kernels.hpp"

namespace vyzel {
namespace bench {
namespace peak_detail {

using caffe::kernels::Isa;

// Operands the compiler cannot see through, so it can neither fold the
// chains nor drop them; the multiplier just under one and the small addend
// keep every value normal and finite over any length of loop.
inline volatile float g_multiplier = 0.999999f;
inline volatile float g_addend = 1e-7f;
inline volatile float g_sink = 0;

// Sixteen independent chains: more than the fused multiply-add's latency
// times its pipes (4 x 2 on the cores we run on), so the pipes never wait.
__attribute__((target("avx512f"), noinline)) inline float Chains512(int64_t steps, float m, float a) {
  const __m512 vm = _mm512_set1_ps(m), va = _mm512_set1_ps(a);
  // Each chain starts elsewhere: equal chains would be one to the compiler.
  __m512 c0 = _mm512_set1_ps(1.f), c1 = _mm512_add_ps(c0, va), c2 = _mm512_add_ps(c1, va);
  __m512 c3 = _mm512_add_ps(c2, va), c4 = _mm512_add_ps(c3, va), c5 = _mm512_add_ps(c4, va);
  __m512 c6 = _mm512_add_ps(c5, va), c7 = _mm512_add_ps(c6, va), c8 = _mm512_add_ps(c7, va);
  __m512 c9 = _mm512_add_ps(c8, va), c10 = _mm512_add_ps(c9, va), c11 = _mm512_add_ps(c10, va);
  __m512 c12 = _mm512_add_ps(c11, va), c13 = _mm512_add_ps(c12, va), c14 = _mm512_add_ps(c13, va);
  __m512 c15 = _mm512_add_ps(c14, va);
  for (int64_t s = 0; s < steps; ++s) {
    c0 = _mm512_fmadd_ps(c0, vm, va);
    c1 = _mm512_fmadd_ps(c1, vm, va);
    c2 = _mm512_fmadd_ps(c2, vm, va);
    c3 = _mm512_fmadd_ps(c3, vm, va);
    c4 = _mm512_fmadd_ps(c4, vm, va);
    c5 = _mm512_fmadd_ps(c5, vm, va);
    c6 = _mm512_fmadd_ps(c6, vm, va);
    c7 = _mm512_fmadd_ps(c7, vm, va);
    c8 = _mm512_fmadd_ps(c8, vm, va);
    c9 = _mm512_fmadd_ps(c9, vm, va);
    c10 = _mm512_fmadd_ps(c10, vm, va);
    c11 = _mm512_fmadd_ps(c11, vm, va);
    c12 = _mm512_fmadd_ps(c12, vm, va);
    c13 = _mm512_fmadd_ps(c13, vm, va);
    c14 = _mm512_fmadd_ps(c14, vm, va);
    c15 = _mm512_fmadd_ps(c15, vm, va);
  }
  const __m512 s = _mm512_add_ps(
      _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(c0, c1), _mm512_add_ps(c2, c3)),
                    _mm512_add_ps(_mm512_add_ps(c4, c5), _mm512_add_ps(c6, c7))),
      _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(c8, c9), _mm512_add_ps(c10, c11)),
                    _mm512_add_ps(_mm512_add_ps(c12, c13), _mm512_add_ps(c14, c15))));
  return _mm512_reduce_add_ps(s);
}
constexpr double kFlops512 = 16 * 16 * 2;

// Twelve chains: with the two operands they fill the sixteen registers.
__attribute__((target("avx2,fma"), noinline)) inline float Chains256(int64_t steps, float m, float a) {
  const __m256 vm = _mm256_set1_ps(m), va = _mm256_set1_ps(a);
  __m256 c0 = _mm256_set1_ps(1.f), c1 = _mm256_add_ps(c0, va), c2 = _mm256_add_ps(c1, va);
  __m256 c3 = _mm256_add_ps(c2, va), c4 = _mm256_add_ps(c3, va), c5 = _mm256_add_ps(c4, va);
  __m256 c6 = _mm256_add_ps(c5, va), c7 = _mm256_add_ps(c6, va), c8 = _mm256_add_ps(c7, va);
  __m256 c9 = _mm256_add_ps(c8, va), c10 = _mm256_add_ps(c9, va), c11 = _mm256_add_ps(c10, va);
  for (int64_t s = 0; s < steps; ++s) {
    c0 = _mm256_fmadd_ps(c0, vm, va);
    c1 = _mm256_fmadd_ps(c1, vm, va);
    c2 = _mm256_fmadd_ps(c2, vm, va);
    c3 = _mm256_fmadd_ps(c3, vm, va);
    c4 = _mm256_fmadd_ps(c4, vm, va);
    c5 = _mm256_fmadd_ps(c5, vm, va);
    c6 = _mm256_fmadd_ps(c6, vm, va);
    c7 = _mm256_fmadd_ps(c7, vm, va);
    c8 = _mm256_fmadd_ps(c8, vm, va);
    c9 = _mm256_fmadd_ps(c9, vm, va);
    c10 = _mm256_fmadd_ps(c10, vm, va);
    c11 = _mm256_fmadd_ps(c11, vm, va);
  }
  const __m256 s = _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(c0, c1), _mm256_add_ps(c2, c3)),
                    _mm256_add_ps(_mm256_add_ps(c4, c5), _mm256_add_ps(c6, c7))),
      _mm256_add_ps(_mm256_add_ps(c8, c9), _mm256_add_ps(c10, c11)));
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  float lanes[4];
  _mm_storeu_ps(lanes, h);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
constexpr double kFlops256 = 12 * 8 * 2;

// The baseline has no fused form: six chains of multiplies beside six of
// adds, one flop a lane each, as the portable code issues them.
__attribute__((noinline)) inline float ChainsSse(int64_t steps, float m, float a) {
  const __m128 vm = _mm_set1_ps(m), va = _mm_set1_ps(a);
  __m128 p0 = _mm_set1_ps(1.f), p1 = _mm_add_ps(p0, va), p2 = _mm_add_ps(p1, va);
  __m128 p3 = _mm_add_ps(p2, va), p4 = _mm_add_ps(p3, va), p5 = _mm_add_ps(p4, va);
  __m128 s0 = _mm_add_ps(p5, va), s1 = _mm_add_ps(s0, va), s2 = _mm_add_ps(s1, va);
  __m128 s3 = _mm_add_ps(s2, va), s4 = _mm_add_ps(s3, va), s5 = _mm_add_ps(s4, va);
  for (int64_t s = 0; s < steps; ++s) {
    p0 = _mm_mul_ps(p0, vm);
    s0 = _mm_add_ps(s0, va);
    p1 = _mm_mul_ps(p1, vm);
    s1 = _mm_add_ps(s1, va);
    p2 = _mm_mul_ps(p2, vm);
    s2 = _mm_add_ps(s2, va);
    p3 = _mm_mul_ps(p3, vm);
    s3 = _mm_add_ps(s3, va);
    p4 = _mm_mul_ps(p4, vm);
    s4 = _mm_add_ps(s4, va);
    p5 = _mm_mul_ps(p5, vm);
    s5 = _mm_add_ps(s5, va);
  }
  const __m128 t = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3)),
      _mm_add_ps(_mm_add_ps(p4, p5),
                 _mm_add_ps(_mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)),
                            _mm_add_ps(s4, s5))));
  float lanes[4];
  _mm_storeu_ps(lanes, t);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
constexpr double kFlopsSse = 12 * 4;

// Seconds of `steps` steps of `isa`'s loop, and the flops of one step.
inline double Run(Isa isa, int64_t steps, double* flops_per_step) {
  const float m = g_multiplier, a = g_addend;
  const auto t0 = std::chrono::steady_clock::now();
  float r = 0;
  switch (isa) {
    case Isa::kAvx512:
      r = Chains512(steps, m, a);
      *flops_per_step = kFlops512;
      break;
    case Isa::kAvx2:
      r = Chains256(steps, m, a);
      *flops_per_step = kFlops256;
      break;
    default:
      r = ChainsSse(steps, m, a);
      *flops_per_step = kFlopsSse;
      break;
  }
  const auto t1 = std::chrono::steady_clock::now();
  g_sink = r;
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace peak_detail

// The same loop timed afresh over about `seconds`, the best of `rounds`
// (for the benchmark that prints the peaks); 0 when the processor does not
// run `isa`.
inline double MeasurePeakGflops(caffe::kernels::Isa isa, double seconds, int rounds) {
  using caffe::kernels::Isa;
  using peak_detail::Run;
  if (static_cast<int>(isa) > static_cast<int>(caffe::kernels::Supported())) return 0;
  double flops_per_step = 0;
  // Calibrate the length. A core powers its upper lanes and settles its
  // clock only some hundreds of microseconds after wide arithmetic starts,
  // so the calibration runs on until the rate has kept still for two
  // doublings past a few milliseconds in all.
  int64_t steps = 1 << 10;
  double t = Run(isa, steps, &flops_per_step), total = t, last_rate = 0;
  int still = 0;
  for (int i = 0; i < 40 && (total < 4 * seconds || still < 2); ++i) {
    const double rate = static_cast<double>(steps) / std::max(t, 1e-9);
    still = rate < 1.02 * last_rate ? still + 1 : 0;
    last_rate = std::max(last_rate, rate);
    if (t < seconds / 2) steps *= 2;
    t = Run(isa, steps, &flops_per_step);
    total += t;
  }
  steps = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(steps) * seconds /
                                                     std::max(t, 1e-9)));
  double best = 0;
  for (int r = 0; r < std::max(1, rounds); ++r) {
    const double s = Run(isa, steps, &flops_per_step);
    if (s > 0) best = std::max(best, static_cast<double>(steps) * flops_per_step / s * 1e-9);
  }
  return best;
}

// GFLOP/s of one core on independent chains of the widest arithmetic of
// `isa` (AVX-512: fused multiply-adds of sixteen lanes; AVX2: of eight; the
// baseline: SSE multiplies and adds of four, as separate instructions), on
// the calling thread. Measured once per width and process (some ten
// milliseconds); 0 when the processor does not run `isa`.
inline double MeasuredPeakGflops(caffe::kernels::Isa isa) {
  // Three widths, each measured on first use: after the warm-up, ten rounds
  // of about a millisecond, the best (a round that shares its core with
  // another job only ever reads slower).
  static double peaks[3] = {-1, -1, -1};
  const int i = std::min(2, std::max(0, static_cast<int>(isa)));
  if (peaks[i] < 0) peaks[i] = MeasurePeakGflops(isa, 1e-3, 10);
  return peaks[i];
}

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_CAFFE_PEAK_HPP_
