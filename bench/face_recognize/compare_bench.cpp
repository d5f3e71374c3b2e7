// Feature comparisons per second: the cosine of two scrambled features
// (both unscrambled into temporary copies first), the same on plain floats,
// the 0-100 similarity through a loaded score map, and, for scale, the image
// library's dot product and norms on the same plain features (double
// products, so not the same figure to the last bit).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "feature_calc.hpp"

namespace {

std::vector<float> Feature(size_t n, double phase) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i) + phase));
  }
  return v;
}

std::string Scrambled(const std::vector<float>& v) {
  std::string s(v.size() * sizeof(float), '\0');
  std::memcpy(&s[0], v.data(), s.size());
  ScrambleFeatureBytes(s.data(), s.size(), &s[0]);
  return s;
}

void BM_CosineScrambled(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string a = Scrambled(Feature(n, 0)), b = Scrambled(Feature(n, 1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_consine_distance(a.data(), b.data(), a.size()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CosineScrambled)->Arg(128)->Arg(256)->Arg(512)->Arg(2048);

void BM_CosinePlain(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<float> a = Feature(n, 0), b = Feature(n, 1);
  const FeatureDistance distance;
  for (auto _ : state) {
    benchmark::DoNotOptimize(distance.get_consine_distance(a.data(), b.data(), n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CosinePlain)->Arg(128)->Arg(256)->Arg(512)->Arg(2048);

void BM_Similarity0100(benchmark::State& state) {
  static const char kMap[] = "2 5\n0 0.25 0.5 0.75 2\n0 0.125 0.375 0.625 2\n100 90 70 40 0\n";
  if (g_score_map_live.load(kMap, sizeof kMap - 1) != 0) {
    state.SkipWithError("score map refused");
    return;
  }
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string a = Scrambled(Feature(n, 0)), b = Scrambled(Feature(n, 1));
  float score = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        get_similarity_0100(a.data(), b.data(), a.size(), &score, 0, kRecognizeLivePhoto));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Similarity0100)->Arg(512);

void BM_PeerCosine(benchmark::State& state) {
  cv::setNumThreads(1);
  const int n = static_cast<int>(state.range(0));
  std::vector<float> va = Feature(static_cast<size_t>(n), 0), vb = Feature(static_cast<size_t>(n), 1);
  const cv::Mat a(1, n, CV_32F, va.data()), b(1, n, CV_32F, vb.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.dot(b) / (cv::norm(a) * cv::norm(b)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PeerCosine)->Arg(128)->Arg(256)->Arg(512)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
