// The synthetic images of the face benchmarks: blurred uniform noise,
// deterministic per seed, so every run times the same pixels.
#ifndef VYZEL_BENCH_FACE_ALIGN_BENCH_IMAGES_HPP_
#define VYZEL_BENCH_FACE_ALIGN_BENCH_IMAGES_HPP_

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vyzel {
namespace bench {

inline cv::Mat BlurredNoise(int rows, int cols, int type, uint64_t seed) {
  cv::Mat noise(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat out;
  cv::GaussianBlur(noise, out, cv::Size(0, 0), 2.0);
  return out;
}

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_FACE_ALIGN_BENCH_IMAGES_HPP_
