// The forms of a 3 x 3, stride-1 convolution side by side on one shape:
// the direct product (the layer with Winograd's form switched off) and
// Winograd's F(4 x 4) and F(6 x 6), one thread. The shapes span the
// channel counts and planes of face networks; winograd::ChooseTile's
// thresholds come from these figures. Variants/...: F(4 x 4) through the
// AVX-512 kernels and the AVX2 ones back to back in each iteration (where
// the processor runs both), the ratio of the two in `ratio`.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include <memory>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "caffe/common.hpp"
#include "caffe/kernels/kernels.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/util/winograd.hpp"
#include "support/conv_reference.hpp"

namespace {

struct Shape {
  int channels, num_output, size;
};

// form: 0 direct, else the output tile.
void BM_Form(benchmark::State& state, Shape s, int form) {
  cv::setNumThreads(static_cast<int>(state.range(0)) > 0 ? static_cast<int>(state.range(0)) : -1);
  caffe::Blob<float> bottom(1, s.channels, s.size, s.size), top;
  vyzel::test::FillRandom(&bottom, 1);
  vyzel::test::ConvConfig config;
  config.num_output = s.num_output;
  config.kernel = {3};
  config.pad = {1};
  auto layer = caffe::LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", config));
  layer->SetUp({&bottom}, {&top});
  vyzel::test::FillRandom(layer->blobs()[0].get(), 2, -0.1f, 0.1f);
  vyzel::test::FillRandom(layer->blobs()[1].get(), 3);
  const caffe::winograd::Geometry g{s.channels, s.size, s.size, s.num_output, 1, 1, s.size, s.size};
  caffe::winograd::TransformedWeights u;
  if (form) u.Prepare(form, s.num_output, s.channels, layer->blobs()[0]->cpu_data());
  const bool saved = caffe::Caffe::winograd();
  caffe::Caffe::set_winograd(false);
  auto run = [&] {
    if (form) {
      caffe::winograd::Forward(u, g, bottom.cpu_data(), layer->blobs()[1]->cpu_data(), false, 0.f,
                               top.mutable_cpu_data());
    } else {
      layer->Forward({&bottom}, {&top});
    }
  };
  run();
  for (auto _ : state) run();
  caffe::Caffe::set_winograd(saved);
  state.counters["chosen"] = caffe::winograd::ChooseTile(g);
  state.SetLabel(vyzel::bench::Variant());
  cv::setNumThreads(1);
}

void BM_Variants(benchmark::State& state, Shape s) {
  using caffe::kernels::Isa;
  if (caffe::kernels::Choose(caffe::kernels::Supported(), nullptr, nullptr) < Isa::kAvx512) {
    state.SkipWithError("no AVX-512 here");
    return;
  }
  cv::setNumThreads(1);
  caffe::Blob<float> bottom(1, s.channels, s.size, s.size);
  vyzel::test::FillRandom(&bottom, 1);
  std::vector<float> weights(static_cast<size_t>(s.num_output) * s.channels * 9);
  std::vector<float> bias(static_cast<size_t>(s.num_output), 0.5f);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 0.1f * static_cast<float>((i * 7919) % 201) / 100.f - 0.1f;
  const caffe::winograd::Geometry g{s.channels, s.size, s.size, s.num_output, 1, 1, s.size, s.size};
  caffe::winograd::TransformedWeights u;
  u.Prepare(4, s.num_output, s.channels, weights.data());
  std::vector<float> wide(static_cast<size_t>(s.num_output) * s.size * s.size);
  std::vector<float> narrow(wide.size());
  const vyzel::bench::PairedTimes t = vyzel::bench::TimePaired(
      state,
      [&] {
        caffe::winograd::ForwardWith(Isa::kAvx512, u, g, bottom.cpu_data(), bias.data(), true, 0.f,
                                     wide.data());
      },
      [&] {
        caffe::winograd::ForwardWith(Isa::kAvx2, u, g, bottom.cpu_data(), bias.data(), true, 0.f,
                                     narrow.data());
      });
  state.counters["avx512_ms"] = t.ours_s * 1e3;
  state.counters["avx2_ms"] = t.peer_s * 1e3;
  state.counters["ratio"] = t.ours_s / t.peer_s;
  state.counters["same_bits"] = wide == narrow;
}

const bool registered = [] {
  const Shape shapes[] = {
      {8, 8, 56},    {8, 16, 112},  {16, 16, 14},  {16, 16, 28},  {16, 16, 56},
      {16, 16, 112}, {16, 16, 240}, {32, 32, 7},   {32, 32, 14},  {32, 32, 28},
      {32, 32, 56},  {32, 32, 112}, {64, 64, 7},   {64, 64, 14},  {64, 64, 28},
      {64, 64, 56},  {128, 128, 7}, {128, 128, 14}, {128, 128, 28}, {16, 32, 56},
      {32, 16, 56},  {3, 16, 112},  {256, 256, 14}, {4, 16, 56},  {8, 8, 14},
      {16, 16, 10},  {64, 64, 10},  {128, 128, 10}, {6, 6, 56},   {8, 8, 10},
      {64, 64, 112}, {128, 128, 56},
  };
  for (const Shape& s : shapes) {
    for (int form : {0, 4, 6}) {
      const std::string name = "Winograd/c" + std::to_string(s.channels) + "to" +
                               std::to_string(s.num_output) + "_" + std::to_string(s.size) +
                               (form ? "/F" + std::to_string(form) : std::string("/direct"));
      benchmark::RegisterBenchmark(name.c_str(), BM_Form, s, form)
          ->ArgName("threads")
          ->Arg(1)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.1);
    }
    const std::string name = "Variants/c" + std::to_string(s.channels) + "to" +
                             std::to_string(s.num_output) + "_" + std::to_string(s.size) + "/F4";
    benchmark::RegisterBenchmark(name.c_str(), BM_Variants, s)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
