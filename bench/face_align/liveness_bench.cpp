// Action liveness per frame: what the tracker pays for every frame of a
// liveness run (addOneFrame on the frame, then predict over the window of
// 8), for a 72-point face on a 640 x 480 frame, grey as the facade hands
// it and BGR (converted inside); and the one-frame probabilities.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "bench_images.hpp"
#include "liveness.hpp"
#include "shape_vec.hpp"

namespace {

// A 72-point face about 200 pixels wide, turned a little, in the middle of
// the frame.
ShapeVec FaceShape() {
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < 72; ++i) {
    const double t = 2 * CV_PI * i / 72;
    const double r = 100 * (0.6 + 0.4 * std::fabs(std::sin(3.1 * i + 0.7)));
    pts.emplace_back(static_cast<float>(320 + r * std::cos(t + 0.1)),
                     static_cast<float>(240 + r * std::sin(1.3 * t + 0.1)));
  }
  ShapeVec shape;
  shape.fromPointList(pts);
  return shape;
}

void Update(benchmark::State& state, int type) {
  const cv::Mat frame = vyzel::bench::BlurredNoise(480, 640, type, 5);
  const ShapeVec shape = FaceShape();
  HeadPose pose;
  liveness live;
  // A full window, as in a run.
  for (int i = 0; i < 8; ++i) live.addOneFrame(shape, frame, pose);
  for (auto _ : state) {
    live.addOneFrame(shape, frame, pose);
    benchmark::DoNotOptimize(live.predict());
  }
}

void BM_ActionLivenessUpdateGrey(benchmark::State& state) { Update(state, CV_8UC1); }
BENCHMARK(BM_ActionLivenessUpdateGrey)->Unit(benchmark::kMicrosecond);

void BM_ActionLivenessUpdateBgr(benchmark::State& state) { Update(state, CV_8UC3); }
BENCHMARK(BM_ActionLivenessUpdateBgr)->Unit(benchmark::kMicrosecond);

void BM_ActionLivenessCheckOneFrame(benchmark::State& state) {
  const cv::Mat frame = vyzel::bench::BlurredNoise(480, 640, CV_8UC1, 5);
  const ShapeVec shape = FaceShape();
  HeadPose pose;
  liveness live;
  double out[6];
  for (auto _ : state) {
    live.checkOneFrame(shape, frame, pose, out);
    benchmark::DoNotOptimize(out[0]);
  }
}
BENCHMARK(BM_ActionLivenessCheckOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
