// The face crop and the illumination measure on a 1280 x 720 frame: the
// registration crop (256 x 256, ratio 3), the checkers' log crop (400 x 400),
// the exported RGBA form (which converts the whole frame first), and
// cv::warpAffine alone on the same crop as the floor.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "face_crop.hpp"

namespace {

cv::Mat Frame() {
  cv::Mat img(720, 1280, CV_8UC3);
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
  return img;
}

// 72 landmarks of a face of about 300 pixels about (640, 360), turned 10
// degrees, the key points where the reference layout puts them.
std::vector<cv::Point2f> Face() {
  std::vector<cv::Point2f> pts;
  const double c = std::cos(0.17) * 4.0, s = std::sin(0.17) * 4.0;
  for (int i = 0; i < 72; ++i) {
    const double x = 30 + (i * 13) % 70, y = 30 + (i * 7) % 70;
    pts.emplace_back(static_cast<float>(c * x - s * y + 400), static_cast<float>(s * x + c * y + 100));
  }
  const int* keys = vyzel::crop::KeyPointIndexes(72);
  for (int k = 0; k < 7; ++k) {
    const double x = vyzel::crop::kReferenceKeyX[k], y = vyzel::crop::kReferenceKeyY[k];
    pts[keys[k]] = cv::Point2f(static_cast<float>(c * x - s * y + 400),
                               static_cast<float>(s * x + c * y + 100));
  }
  return pts;
}

void BM_CropFace(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat img = Frame();
  const std::vector<cv::Point2f> pts = Face();
  const int side = static_cast<int>(state.range(0));
  cv::Mat crop;
  std::vector<cv::Point2f> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cropFace(img, pts, side, side, 3.0f, crop, out));
  }
}
BENCHMARK(BM_CropFace)->Arg(256)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_WarpAffineAlone(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat img = Frame();
  const int side = static_cast<int>(state.range(0));
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 0.2, 0.03, -60, -0.03, 0.2, -10);
  cv::Mat out;
  for (auto _ : state) {
    cv::warpAffine(img, out, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_WarpAffineAlone)->Arg(256)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_CropFaceImgRgba(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat rgba;
  cv::cvtColor(Frame(), rgba, cv::COLOR_BGR2RGBA);
  std::vector<int> pts;
  for (const auto& p : Face()) {
    pts.push_back(static_cast<int>(p.x));
    pts.push_back(static_cast<int>(p.y));
  }
  std::vector<unsigned char> out(256 * 256 * 4);
  std::vector<int> outPts(144);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CropFaceImg(rgba.data, rgba.rows, rgba.cols, 1, pts.data(), 72, 256,
                                         256, 3.0f, out.data(), outPts.data()));
  }
}
BENCHMARK(BM_CropFaceImgRgba)->Unit(benchmark::kMicrosecond);

void BM_GetIllumination(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat img = Frame();
  const std::vector<cv::Point2f> pts = Face();
  for (auto _ : state) benchmark::DoNotOptimize(getIllumination(img, pts));
}
BENCHMARK(BM_GetIllumination)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
