// One detect and one track of each regression aligner with models of
// realistic size (several stages, 200 pairs per row), and one refinement of
// each facial part with the built-in tables.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "align_model.hpp"
#include "bench_images.hpp"
#include "face_score.hpp"
#include "fine_align.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

constexpr int kPairs = 201;

std::vector<float> RingMean(int n) {
  std::vector<float> m(static_cast<size_t>(2 * n));
  for (int k = 0; k < n; ++k) {
    m[static_cast<size_t>(k)] = static_cast<float>(64 + 30 * std::cos(2 * CV_PI * k / n));
    m[static_cast<size_t>(n + k)] = static_cast<float>(60 + 34 * std::sin(2 * CV_PI * k / n));
  }
  return m;
}

const cv::Mat& Face(int type) {
  static const cv::Mat colour = vyzel::bench::BlurredNoise(480, 640, CV_8UC3, 1);
  static const cv::Mat grey = [] {
    cv::Mat g;
    cv::cvtColor(colour, g, cv::COLOR_BGR2GRAY);
    return g;
  }();
  return type == CV_8UC3 ? colour : grey;
}

const cv::RotatedRect kBox(cv::Point2f(320, 240), cv::Size2f(180, 180), 8);

sdm::SDM SdmModel(int points, int stages) {
  const std::string bytes = vyzel::test::WriteSdmModel(
      vyzel::test::RandomModel(stages, RingMean(points), kPairs, 7, 0.05f));
  sdm::SDM m;
  m.loadFromMemory(bytes.data(), bytes.size());
  return m;
}

void BM_SdmDetect(benchmark::State& state) {
  const sdm::SDM model = SdmModel(static_cast<int>(state.range(0)), 4);
  ShapeVec shape;
  float score = 0;
  for (auto _ : state) {
    model.detect(Face(CV_8UC3), kBox, shape, score);
    benchmark::DoNotOptimize(shape.data);
  }
}
BENCHMARK(BM_SdmDetect)->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_SdmTrack(benchmark::State& state) {
  const sdm::SDM model = SdmModel(static_cast<int>(state.range(0)), 4);
  ShapeVec start;
  float score = 0;
  model.detect(Face(CV_8UC3), kBox, start, score);
  for (auto _ : state) {
    ShapeVec shape = start.clone();
    model.track(Face(CV_8UC3), shape, score);
    benchmark::DoNotOptimize(shape.data);
  }
}
BENCHMARK(BM_SdmTrack)->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

AlignModel Align72(int stages) {
  const std::vector<float> ref(ref_shape_data, ref_shape_data + 144);
  const std::string bytes = vyzel::test::WriteInterleavedModel(
      vyzel::test::RandomModel(stages, ref, kPairs, 8, 0.05f));
  AlignModel m;
  m.loadFromMemory(bytes.data(), bytes.size());
  return m;
}

void BM_AlignFaceAlign(benchmark::State& state) {
  const AlignModel model = Align72(5);
  ShapeVec shape;
  float score = 0;
  for (auto _ : state) {
    model.FaceAlign(Face(CV_8UC1), kBox, shape, score);
    benchmark::DoNotOptimize(shape.data);
  }
}
BENCHMARK(BM_AlignFaceAlign)->Unit(benchmark::kMillisecond);

void BM_AlignTracking(benchmark::State& state) {
  const AlignModel model = Align72(5);
  ShapeVec start;
  float score = 0;
  model.FaceAlign(Face(CV_8UC1), kBox, start, score);
  for (auto _ : state) {
    ShapeVec shape = start.clone();
    model.Tracking(Face(CV_8UC1), shape, score);
    benchmark::DoNotOptimize(shape.data);
  }
}
BENCHMARK(BM_AlignTracking)->Unit(benchmark::kMillisecond);

void BM_FineAlign(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  const FineAlignModel model(part);
  ShapeVec start = model.meanShape();
  // The part placed at about face-crop size in the middle of the image.
  for (int r = 0; r < start.rows; ++r) {
    start(r, 0) = start(r, 0) * 0.6f + (r < start.rows / 2 ? 280.0f : 210.0f);
  }
  for (auto _ : state) {
    ShapeVec shape = start.clone();
    model.fineAlign(Face(CV_8UC3), shape);
    benchmark::DoNotOptimize(shape.data);
  }
  state.SetLabel(part == 0 ? "eye" : "mouth");
}
BENCHMARK(BM_FineAlign)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
