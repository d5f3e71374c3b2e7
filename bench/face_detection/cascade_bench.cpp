// The cascade detector on a 640 x 480 frame with injected models of the
// stock sizes (8 view models, 48 first-layer and 275 to 419 second-layer
// weak classifiers each, 15 with mirrors), and its feature-plane stage
// alone. The synthetic models let a share of the windows through each
// layer, so the scan does the work a trained cascade does.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>

#include "face_align/bench_images.hpp"
#include "fd_detect.hpp"
#include "fd_feature.hpp"
#include "fd_group.hpp"
#include "fd_image.hpp"
#include "fd_model.hpp"
#include "support/cascade_model_writer.hpp"

namespace {

FDModelTable* StockSizedModels() {
  static FDModelTable* table = [] {
    const int32_t meta[8][4] = {{1, -30, 8, 283}, {1, 0, 9, 380}, {2, -30, 6, 280}, {2, 0, 7, 350},
                                {2, 30, 6, 275},  {8, -30, 4, 365}, {8, 0, 5, 419}, {8, 30, 4, 386}};
    std::vector<vyzel::test::CascadeModel> models;
    for (int k = 0; k < 8; ++k)
      models.push_back(vyzel::test::SyntheticModel(meta[k][0], meta[k][1], meta[k][2], 48, meta[k][3],
                                                   1234u + 17u * static_cast<uint32_t>(k)));
    const std::vector<uint8_t> bytes = vyzel::test::WriteCascadeModels(models);
    FDModelTable* t = nullptr;
    fdModelTableParse(bytes.data(), bytes.size(), &t, nullptr);
    return t;
  }();
  return table;
}

const cv::Mat& Frame() {
  static const cv::Mat frame = vyzel::bench::BlurredNoise(480, 640, CV_8UC3, 42);
  return frame;
}

SRCIMG RecordOf(const cv::Mat& image) {
  SRCIMG s = {};
  s.width = image.cols;
  s.height = image.rows;
  s.step = static_cast<int32_t>(image.step[0]);
  s.channels = 3;
  s.pixels = image.data;
  return s;
}

// Arguments: minimum face size, scan mode.
void BM_FaceDetect640x480(benchmark::State& state) {
  const SRCIMG src = RecordOf(Frame());
  const FDOption option = {0, static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(0)), 31, 10};
  int32_t faces = 0;
  for (auto _ : state) {
    FDResult* r = nullptr;
    if (FaceDetectWithModels(&src, &option, StockSizedModels(), &r) != 0) state.SkipWithError("detect failed");
    faces = r ? r->count : 0;
    FreeDetectResult(&r);
  }
  state.counters["faces"] = faces;
}
BENCHMARK(BM_FaceDetect640x480)->Args({20, 0})->Args({30, 0})->Args({40, 0})->Args({30, 1})
    ->Unit(benchmark::kMillisecond);

// The stock placeholder tables reject every window in the first layer: the
// cost of pyramid, planes and edge tests with an early-out cascade.
void BM_FaceDetectStock640x480(benchmark::State& state) {
  const SRCIMG src = RecordOf(Frame());
  const FDOption option = {0, 0, 30, 31, 10};
  for (auto _ : state) {
    FDResult* r = nullptr;
    FaceDetect(&src, &option, &r);
    FreeDetectResult(&r);
  }
}
BENCHMARK(BM_FaceDetectStock640x480)->Unit(benchmark::kMillisecond);

void BM_FeaturePlanes640x480(benchmark::State& state) {
  const cv::Mat& frame = Frame();
  FDImage level;
  fdImageInitHeader(&level, frame.rows, frame.cols, FD_IMAGE_TYPE_BGR, frame.data,
                    static_cast<int32_t>(frame.step[0]));
  for (auto _ : state) {
    FDFeatureImage* f = nullptr;
    fdFeatureImageCreate(&f, &level, 6, 3);
    benchmark::DoNotOptimize(f);
    fdFeatureImageRelease(&f);
  }
  state.SetItemsProcessed(state.iterations() * frame.rows * frame.cols);
}
BENCHMARK(BM_FeaturePlanes640x480)->Unit(benchmark::kMillisecond);

// Pyramid and the planes of every level, as one detection at minimum face
// 20 builds them.
void BM_PyramidAndPlanes640x480(benchmark::State& state) {
  const cv::Mat& frame = Frame();
  FDImage src;
  fdImageInitHeader(&src, frame.rows, frame.cols, FD_IMAGE_TYPE_BGR, frame.data,
                    static_cast<int32_t>(frame.step[0]));
  for (auto _ : state) {
    FDImagePyramid* pyr = nullptr;
    fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20));
    for (int32_t j = 0; pyr != nullptr && j < pyr->count; ++j) {
      FDFeatureImage* f = nullptr;
      fdFeatureImageCreate(&f, pyr->levels[j], 6, 3);
      benchmark::DoNotOptimize(f);
      fdFeatureImageRelease(&f);
    }
    fdImagePyramidRelease(&pyr);
  }
}
BENCHMARK(BM_PyramidAndPlanes640x480)->Unit(benchmark::kMillisecond);

// Grouping when a model accepts every window of a region: each level's
// hits on its lattice (one window per level pixel across, every second row
// down), five levels per octave from face size 20. Arguments: the region's
// width and height in source pixels.
void BM_GroupEveryWindow(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  std::vector<FDHit> hits;
  for (int64_t g = 4096; g * 20 / 4096 <= 64; g = g * 4705 / 4096) {
    const int32_t w = static_cast<int32_t>(g * 20 / 4096);
    for (int64_t r = 0; r * g / 2048 + w <= height; ++r)
      for (int64_t f = 0; f * g / 4096 + w <= width; ++f)
        hits.push_back(FDHit{static_cast<int32_t>(f * g / 4096), static_cast<int32_t>(r * g / 2048), w, w, 1, 0,
                             static_cast<int32_t>((f * 7 + r * 13) % 101)});
  }
  FDArray* arr = nullptr;
  FDArray_Create(&arr, static_cast<int32_t>(hits.size()), sizeof(FDHit));
  int32_t faces = 0;
  for (auto _ : state) {
    FDArray_Clear(arr);
    for (const FDHit& h : hits) FDArray_Append(arr, &h);
    if (fdGroupDetection(arr) != FD_OK) state.SkipWithError("grouping failed");
    faces = FDArray_GetCount(arr);
  }
  FDArray_Release(&arr);
  state.counters["hits"] = static_cast<double>(hits.size());
  state.counters["faces"] = faces;
}
BENCHMARK(BM_GroupEveryWindow)->Args({320, 240})->Args({1280, 960})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
