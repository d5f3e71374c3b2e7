// Silent liveness of one face per image, per sensor kind: the whole scoring
// call (image wrapped, colour dropped or depth cropped and normalised, the
// classifier's crop and network pass) on a 640 x 480 frame with a 72-point
// face about 160 pixels wide, turned a little. The classifiers are of a
// realistic size for the 96 x 96 crop (liveness_bench_nets.hpp), weights
// random. Beside it the depth path's crop and normalisation alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "face_align/bench_images.hpp"
#include "face_live/liveness_bench_nets.hpp"
#include "face_liveness.hpp"
#include "live.hpp"
#include "model_kit.hpp"

namespace {

FaceLiveness Classifier(int channels, float ratio) {
  std::istringstream model(vyzel::bench::LivenessNetBytes(channels));
  FaceLiveness classifier;
  classifier.init(model);
  classifier.set_box_enlarge_ratio(ratio);
  return classifier;
}

// A 72-point face about 160 pixels wide, turned by 8 degrees, in the middle
// of the frame: the upright layout of the tests (chin 6 below the nose
// points 47 and 56), spread over the face box.
std::vector<int> FaceLandmarks() {
  std::vector<cv::Point2f> pts(72);
  for (int i = 0; i < 72; ++i) {
    pts[i] = cv::Point2f(-60.f + static_cast<float>((i * 7) % 121),
                         -80.f + static_cast<float>((i * 11) % 161));
  }
  pts[6] = {0.f, 80.f};
  pts[47] = {-8.f, -15.f};
  pts[56] = {8.f, -15.f};
  const double a = 8 * CV_PI / 180;
  std::vector<int> out;
  for (const cv::Point2f& p : pts) {
    out.push_back(static_cast<int>(320 + std::cos(a) * p.x - std::sin(a) * p.y));
    out.push_back(static_cast<int>(240 + std::sin(a) * p.x + std::cos(a) * p.y));
  }
  return out;
}

// A depth frame: a face-sized dome about 600 mm away on a background at
// 1500 mm, with the sensor's noise.
cv::Mat DepthFrame() {
  cv::Mat noise = vyzel::bench::BlurredNoise(480, 640, CV_8UC1, 9);
  cv::Mat depth(480, 640, CV_16UC1);
  for (int r = 0; r < 480; ++r) {
    for (int c = 0; c < 640; ++c) {
      const double dx = (c - 320) / 90.0, dy = (r - 240) / 110.0;
      const double d2 = dx * dx + dy * dy;
      const double mm = d2 < 1 ? 600 - 40 * std::sqrt(1 - d2) : 1500;
      depth.at<uint16_t>(r, c) = static_cast<uint16_t>(mm + noise.at<uint8_t>(r, c) / 32);
    }
  }
  return depth;
}

// One thread, as in every benchmark here.
const bool kOneThread = (cv::setNumThreads(1), true);

enum Kind { kVisBgr, kVisBgra, kNir, kDepth };

void Run(benchmark::State& state, Kind kind) {
  FaceLiveness classifier = Classifier(kind == kVisBgr || kind == kVisBgra ? 3 : 1,
                                       kind == kVisBgr || kind == kVisBgra ? 3.0f : 1.1f);
  cv::Mat frame;
  switch (kind) {
    case kVisBgr:
      frame = vyzel::bench::BlurredNoise(480, 640, CV_8UC3, 5);
      break;
    case kVisBgra:
      frame = vyzel::bench::BlurredNoise(480, 640, CV_8UC4, 5);
      break;
    case kNir:
      frame = vyzel::bench::BlurredNoise(480, 640, CV_8UC1, 5);
      break;
    case kDepth:
      frame = DepthFrame();
      break;
  }
  const std::vector<int> face = FaceLandmarks();
  LivenessHelp help;
  float score = 0.f;
  for (auto _ : state) {
    int code = -1;
    switch (kind) {
      case kNir:
        code = help.liveness_detection_ir(&classifier, frame.data, frame.rows, frame.cols,
                                          frame.type(), face.data(), 72, score);
        break;
      case kDepth:
        code = help.liveness_detection_depth(&classifier, frame.data, frame.rows, frame.cols,
                                             frame.type(), face.data(), 72, score);
        break;
      default:
        code = help.liveness_detection_vis(&classifier, frame.data, frame.rows, frame.cols,
                                           frame.type(), face.data(), 72, score);
        break;
    }
    if (code != 0) {
      state.SkipWithError("the face was not scored");
      return;
    }
    benchmark::DoNotOptimize(score);
  }
}

void BM_SilentVisibleBgr(benchmark::State& state) { Run(state, kVisBgr); }
BENCHMARK(BM_SilentVisibleBgr)->Unit(benchmark::kMicrosecond);
void BM_SilentVisibleBgra(benchmark::State& state) { Run(state, kVisBgra); }
BENCHMARK(BM_SilentVisibleBgra)->Unit(benchmark::kMicrosecond);
void BM_SilentNearInfrared(benchmark::State& state) { Run(state, kNir); }
BENCHMARK(BM_SilentNearInfrared)->Unit(benchmark::kMicrosecond);
void BM_SilentDepth(benchmark::State& state) { Run(state, kDepth); }
BENCHMARK(BM_SilentDepth)->Unit(benchmark::kMicrosecond);

// The depth path's own work: the upright 400 x 400 crop and the
// normalisation, without the classifier.
void BM_SilentDepthCropAndNormalise(benchmark::State& state) {
  const cv::Mat frame = DepthFrame();
  const std::vector<int> face = FaceLandmarks();
  LivenessHelp help;
  for (auto _ : state) {
    cv::Mat image = frame;
    std::vector<cv::Point_<float>> points;
    help.landmarklist2ptsVec(face.data(), face.size(), points);
    help.rotate_img_with_shape(image, points, kDepthCropRatio);
    cv::Mat out;
    benchmark::DoNotOptimize(help.normaliize_depth_img(image, out, points));
  }
}
BENCHMARK(BM_SilentDepthCropAndNormalise)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
