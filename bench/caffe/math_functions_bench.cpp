// The matrix products that every convolution and fully connected layer ends
// in, at sizes typical of the face networks (im2col columns of a small
// feature map; a fully connected layer on one sample).
#include <benchmark/benchmark.h>

#include <vector>

#include "caffe/util/math_functions.hpp"

namespace {

std::vector<float> Values(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 17) * 0.125f - 1.f;
  return v;
}

// Output channels x output pixels, inner dimension = input channels x 3 x 3.
void BM_GemmConvolutionShape(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  const int N = static_cast<int>(state.range(1));
  const int K = static_cast<int>(state.range(2));
  const std::vector<float> A = Values(static_cast<size_t>(M) * K);
  const std::vector<float> B = Values(static_cast<size_t>(K) * N);
  std::vector<float> C(static_cast<size_t>(M) * N);
  for (auto _ : state) {
    caffe::caffe_cpu_gemm<float>(caffe::CblasNoTrans, caffe::CblasNoTrans, M, N, K, 1.f, A.data(),
                                 B.data(), 0.f, C.data());
    benchmark::DoNotOptimize(C.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(M) * N * K);
}
BENCHMARK(BM_GemmConvolutionShape)
    ->Args({16, 56 * 56, 3 * 9})
    ->Args({32, 28 * 28, 16 * 9})
    ->Args({64, 14 * 14, 32 * 9})
    ->Args({128, 7 * 7, 64 * 9});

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
