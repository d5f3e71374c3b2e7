// One texture removal of an ID photo, the whole host call (RGBA in, a new
// RGBA buffer out) through a pool, with a network of a realistic size for
// the 207 x 175 view: a 3 x 3 convolution to 32 planes, four 3 x 3
// convolutions of 32 planes, each followed by ReLU, and a 3 x 3 convolution
// back to 3 planes (about 1.4 G multiply-adds), weights random. Beside it
// the view alone (scale, resize, region) and the network pass alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/util/net_writer.hpp"
#include "face_align/bench_images.hpp"
#include "idphoto_calls.hpp"
#include "model_kit.hpp"
#include "remove_texture.hpp"

namespace {

constexpr int kWidth = 32;
constexpr int kInnerLayers = 4;

caffe::LayerParameter Conv(const std::string& name, const std::string& bottom, int in, int out,
                           cv::RNG& rng) {
  // He-scaled weights keep the activations of the stack near 1.
  std::vector<float> w(static_cast<size_t>(out) * in * 9), b(static_cast<size_t>(out));
  const double sd = std::sqrt(2.0 / (9.0 * in));
  for (float& v : w) v = static_cast<float>(rng.gaussian(sd));
  for (float& v : b) v = static_cast<float>(rng.gaussian(0.01));
  return caffe::MakeConvolutionLayer(name, bottom, name, out, in, 3, 1, 1, w, b);
}

caffe::LayerParameter ReLU(const std::string& blob) {
  return caffe::MakeLayer(blob + "_relu", "ReLU", {blob}, {blob});
}

std::string TextureNetModel() {
  cv::RNG rng(2024);
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, 3, 207, 175})};
  layers.push_back(Conv("c0", "data", 3, kWidth, rng));
  layers.push_back(ReLU("c0"));
  std::string last = "c0";
  for (int i = 1; i <= kInnerLayers; ++i) {
    const std::string name = "c" + std::to_string(i);
    layers.push_back(Conv(name, last, kWidth, kWidth, rng));
    layers.push_back(ReLU(name));
    last = name;
  }
  layers.push_back(Conv("out", last, kWidth, 3, rng));
  return vyzel::kit::NetModelBytes(caffe::MakeNet("texture_bench", layers), false);
}

conc::ObjectBox<FaceObjectProxy<RemoveTexture>>& Pool() {
  static conc::ObjectBox<FaceObjectProxy<RemoveTexture>> pool;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string model = TextureNetModel();
    pool.create(1);
    std::istringstream stream(model);
    pool.at(0)->init(&stream);
  });
  return pool;
}

constexpr idphoto::KindNames kNames{"bench", "bench", "bench"};

// One thread, as in every benchmark here (the image library's resize and
// colour conversion would otherwise run on its own pool).
const bool kOneThread = (cv::setNumThreads(1), true);

// Arguments: photo rows, cols.
void BM_RemoveTextureCall(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  const cv::Mat bgr = vyzel::bench::BlurredNoise(rows, cols, CV_8UC3, 7);
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  std::mutex lock;
  if (!Pool().at(0) || !Pool().at(0)->has_net()) {
    state.SkipWithError("the network did not load");
    return;
  }
  for (auto _ : state) {
    unsigned char* out = nullptr;
    int out_rows = 0, out_cols = 0;
    if (idphoto::RunAt(Pool(), lock, 0, rgba.data, rows, cols, kImageTypeRGBA, &out, &out_rows,
                       &out_cols, kNames) != 0) {
      state.SkipWithError("texture removal failed");
      return;
    }
    benchmark::DoNotOptimize(out[0]);
    std::free(out);
  }
}
BENCHMARK(BM_RemoveTextureCall)->Args({441, 358})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

void BM_ViewOnly(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  const cv::Mat bgr = vyzel::bench::BlurredNoise(rows, cols, CV_8UC3, 7);
  for (auto _ : state) {
    idphoto::PhotoLayout layout;
    idphoto::PlanPhoto(rows, cols, &layout, "bench");
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(), layout.scale, layout.scale, cv::INTER_LINEAR);
    cv::Mat region = scaled(layout.region).clone();
    benchmark::DoNotOptimize(region.data);
  }
}
BENCHMARK(BM_ViewOnly)->Args({441, 358})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

void BM_NetworkPassOnly(benchmark::State& state) {
  RemoveTexture* runner = Pool().at(0);
  if (!runner || !runner->has_net()) {
    state.SkipWithError("the network did not load");
    return;
  }
  const cv::Mat region = vyzel::bench::BlurredNoise(207, 175, CV_8UC3, 9);
  std::vector<cv::Mat_<float>> planes;
  for (auto _ : state) {
    if (!runner->predict_net(*runner->net(), region, planes)) {
      state.SkipWithError("the pass failed");
      return;
    }
    benchmark::DoNotOptimize(planes.data());
  }
  const double macs =
      207.0 * 175.0 * 9.0 * (3 * kWidth + kInnerLayers * kWidth * kWidth + kWidth * 3);
  state.counters["GMAC"] = macs / 1e9;
  state.counters["GFLOPs"] =
      benchmark::Counter(2.0 * macs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NetworkPassOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
