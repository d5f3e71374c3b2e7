// Camera-frame conversion at 1280 x 720 beside the image library's own
// conversion of the same frame (one thread), RGBA to BGR, and the image
// digest of a registration crop and of a whole frame. Bytes per second
// count the bytes read.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "utils/img_digest.hpp"
#include "utils/pixel_format.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3 / 2;

const std::vector<unsigned char>& Frame() {
  static const std::vector<unsigned char> frame = [] {
    std::vector<unsigned char> f(kFrameBytes);
    uint32_t s = 12345;
    for (unsigned char& b : f) {
      s = s * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(s >> 24);
    }
    return f;
  }();
  return frame;
}

void OneThread() { cv::setNumThreads(1); }

void BM_Nv21ToBgr(benchmark::State& state) {
  std::vector<unsigned char> out(size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nv21_to_bgr(out.data(), Frame().data(), kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Nv21ToBgr);

void BM_Nv21ToRgba(benchmark::State& state) {
  std::vector<unsigned char> out(size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nv21_to_rgba(out.data(), 255, Frame().data(), kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Nv21ToRgba);

void BM_PeerNv21ToBgr(benchmark::State& state) {
  OneThread();
  const cv::Mat yuv(kHeight * 3 / 2, kWidth, CV_8UC1, const_cast<unsigned char*>(Frame().data()));
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR_NV21);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PeerNv21ToBgr);

void BM_YuvToArgb(benchmark::State& state) {
  std::vector<int> out(size_t{kWidth} * kHeight);
  const unsigned char* luma = Frame().data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ConvertYUV420SPToARGB8888(luma, luma + kWidth * kHeight, out.data(), kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_YuvToArgb);

void BM_PeerNv12ToBgra(benchmark::State& state) {
  OneThread();
  const cv::Mat yuv(kHeight * 3 / 2, kWidth, CV_8UC1, const_cast<unsigned char*>(Frame().data()));
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::cvtColor(yuv, out, cv::COLOR_YUV2BGRA_NV12);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PeerNv12ToBgra);

void BM_YuvToArgbHalfSize(benchmark::State& state) {
  std::vector<int> out(size_t{kWidth / 2} * (kHeight / 2));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ConvertYUV420SPToARGB8888HalfSize(Frame().data(), out.data(), kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_YuvToArgbHalfSize);

void BM_GetBGRImg(benchmark::State& state) {
  OneThread();
  std::vector<unsigned char> rgba(size_t{kWidth} * kHeight * 4, 77);
  for (auto _ : state) {
    cv::Mat bgr = getBGRImg(rgba.data(), rgba.size(), kHeight, kWidth, kImageTypeRGBA);
    benchmark::DoNotOptimize(bgr.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgba.size()));
}
BENCHMARK(BM_GetBGRImg);

// The digest of an image of rows x cols x channels.
void BM_ImgDigest(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  const int channels = static_cast<int>(state.range(2));
  cv::Mat image(rows, cols, CV_8UC(channels));
  cv::randu(image, 0, 256);
  std::string digest;
  for (auto _ : state) {
    imgDigest(image, digest);
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * image.total() * image.elemSize()));
}
BENCHMARK(BM_ImgDigest)->Args({256, 256, 4})->Args({kHeight, kWidth, 3});

}  // namespace

BENCHMARK_MAIN();
