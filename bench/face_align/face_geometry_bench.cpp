// Per-frame geometry of every tracked face: head pose from 72 points, both
// descriptors over 72 landmarks and the image-form shape score.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "bench_images.hpp"
#include "descriptor.hpp"
#include "face_score.hpp"
#include "head_pose.hpp"
#include "shape_vec.hpp"

namespace {

ShapeVec Reference() { return ShapeVec(144, 1, const_cast<float*>(ref_shape_data)).clone(); }

// The reference face placed at twice its size, turned a little, in a
// 320 x 320 frame.
ShapeVec FaceShape() {
  SimilarityTrans t;
  t.setTransMatrix(cv::Point2f(160, 170), cv::Point2f(64, 64), 0.2f, 2.0f);
  ShapeVec out;
  t.transShape(Reference(), out, 0);
  return out;
}

cv::Mat Frame(int type) { return vyzel::bench::BlurredNoise(320, 320, type, 3); }

void BM_EstimateHeadPose72(benchmark::State& state) {
  const ShapeVec shape = FaceShape();
  HeadPose pose;
  for (auto _ : state) {
    EstimateHeadPose(shape, pose);
    benchmark::DoNotOptimize(pose.yaw);
  }
}
BENCHMARK(BM_EstimateHeadPose72);

void BM_SiftCompute72(benchmark::State& state) {
  const cv::Mat grey = Frame(CV_8UC1);
  const ShapeVec shape = FaceShape();
  const ShapeVec mean = Reference();
  const cv::Mat mask(1, 72, CV_16U, cv::Scalar(1));
  cv::Mat out;
  for (auto _ : state) {
    descriptor::desc.Compute(grey, shape, mean, mask, out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_SiftCompute72)->Unit(benchmark::kMicrosecond);

// One aligner stage: gradient maps once, then the rotated-grid descriptor.
void BM_SiftDesc72(benchmark::State& state) {
  const cv::Mat grey = Frame(CV_8UC1);
  const ShapeVec shape = FaceShape();
  const ShapeVec mean = Reference();
  for (auto _ : state) {
    SIFT_Desc desc;
    cv::Mat mag, ori, out;
    desc.initImg(grey, mag, ori);
    desc.SIFT_descriptor(mag, ori, shape, mean, out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_SiftDesc72)->Unit(benchmark::kMicrosecond);

void BM_FaceScoreFromImage(benchmark::State& state) {
  const cv::Mat frame = Frame(CV_8UC3);
  std::vector<cv::Point2f> points;
  FaceShape().toPointList(points);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FaceScoreModel::scoring(frame, points));
  }
}
BENCHMARK(BM_FaceScoreFromImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
