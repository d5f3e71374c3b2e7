// The matrix products that every convolution and fully connected layer ends
// in, at sizes typical of the face networks (im2col columns of a small
// feature map; a fully connected layer on one sample).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "caffe/util/math_functions.hpp"
#include "bench_util.hpp"

namespace {

std::vector<float> Values(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 17) * 0.125f - 1.f;
  return v;
}

// GFLOP/s over `seconds` of the timed loop, and that as a share of the
// measured single-core peak of the width the running variant uses; the
// variant as the label.
void ReportFlops(benchmark::State& state, double flops_per_pass, double seconds) {
  const double flops = static_cast<double>(state.iterations()) * flops_per_pass;
  state.SetItemsProcessed(static_cast<int64_t>(flops));
  if (seconds <= 0) return;
  state.counters["GFLOPs"] = flops / seconds * 1e-9;
  const double peak = vyzel::bench::PeakGflops();
  if (peak > 0) state.counters["peak_pct"] = 100.0 * flops / seconds * 1e-9 / peak;
  state.SetLabel(vyzel::bench::Variant());
}

// Output channels x output pixels, inner dimension = input channels x 3 x 3.
// One thread: the product's own loops follow the image library's count.
void BM_GemmConvolutionShape(benchmark::State& state) {
  vyzel::bench::PeakGflops();  // measured before the product runs
  cv::setNumThreads(1);
  const int M = static_cast<int>(state.range(0));
  const int N = static_cast<int>(state.range(1));
  const int K = static_cast<int>(state.range(2));
  const std::vector<float> A = Values(static_cast<size_t>(M) * K);
  const std::vector<float> B = Values(static_cast<size_t>(K) * N);
  std::vector<float> C(static_cast<size_t>(M) * N);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    caffe::caffe_cpu_gemm<float>(caffe::CblasNoTrans, caffe::CblasNoTrans, M, N, K, 1.f, A.data(),
                                 B.data(), 0.f, C.data());
    benchmark::DoNotOptimize(C.data());
  }
  ReportFlops(state, 2.0 * M * N * K,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}
// The same products through Eigen's general kernel on maps of the buffers,
// the engine's product before it had a kernel of its own.
void BM_GemmEigen(benchmark::State& state) {
  using RowMat = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const int M = static_cast<int>(state.range(0));
  const int N = static_cast<int>(state.range(1));
  const int K = static_cast<int>(state.range(2));
  const std::vector<float> A = Values(static_cast<size_t>(M) * K);
  const std::vector<float> B = Values(static_cast<size_t>(K) * N);
  std::vector<float> C(static_cast<size_t>(M) * N);
  Eigen::Map<const RowMat> a(A.data(), M, K), b(B.data(), K, N);
  Eigen::Map<RowMat> c(C.data(), M, N);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    c.noalias() = a * b;
    benchmark::DoNotOptimize(C.data());
  }
  ReportFlops(state, 2.0 * M * N * K,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// Small feature maps of the face networks, then the shapes of the larger
// convolutions in conv_bench (3x3 at 28x28x128 and 56x56x64, 3x3/2 at
// 56x56 64 to 128, 1x1 at 28x28x128, 3x3 at 320x240x16), and a deconvolution.
#define GEMM_SHAPES(bm)              \
  BENCHMARK(bm)                      \
      ->Args({16, 56 * 56, 3 * 9})   \
      ->Args({32, 28 * 28, 16 * 9})  \
      ->Args({64, 14 * 14, 32 * 9})  \
      ->Args({128, 7 * 7, 64 * 9})   \
      ->Args({128, 784, 1152})       \
      ->Args({64, 3136, 576})        \
      ->Args({128, 784, 576})        \
      ->Args({128, 784, 128})        \
      ->Args({16, 76800, 144})       \
      ->Args({512, 784, 64})       \
      ->Args({32, 12544, 1})       \
      ->Args({128, 784, 4})        \
      ->Args({128, 784, 8})        \
      ->Args({128, 784, 16})       \
      ->Args({16, 3136, 9})
GEMM_SHAPES(BM_GemmConvolutionShape);
GEMM_SHAPES(BM_GemmEigen);

// Weights stored transposed, as the fully connected layer keeps them.
void BM_GemvFullyConnected(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  const int inputs = static_cast<int>(state.range(1));
  const std::vector<float> W = Values(static_cast<size_t>(outputs) * inputs);
  const std::vector<float> x = Values(static_cast<size_t>(inputs));
  std::vector<float> y(static_cast<size_t>(outputs));
  for (auto _ : state) {
    caffe::caffe_cpu_gemv<float>(caffe::CblasNoTrans, outputs, inputs, 1.f, W.data(), x.data(),
                                 0.f, y.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(outputs) * inputs);
}
BENCHMARK(BM_GemvFullyConnected)->Args({256, 1152})->Args({144, 256});

void BM_RandomGaussianFill(benchmark::State& state) {
  std::vector<float> r(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    caffe::caffe_rng_gaussian<float>(static_cast<int>(r.size()), 0.f, 1.f, r.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RandomGaussianFill)->Arg(64 * 32 * 9);

}  // namespace

BENCHMARK_MAIN();
