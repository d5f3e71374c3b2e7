// Small builders shared by the face geometry tests.
#ifndef VYZEL_TESTS_FACE_ALIGN_GEOMETRY_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_ALIGN_GEOMETRY_FIXTURES_HPP_

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shape_vec.hpp"
#include "utils/logging.hpp"

namespace geometry_test {

inline ShapeVec ShapeOf(const std::vector<cv::Point2f>& points) {
  ShapeVec s;
  s.fromPointList(points);
  return s;
}

inline std::vector<cv::Point2f> PointsOf(const ShapeVec& s) {
  std::vector<cv::Point2f> p;
  s.toPointList(p);
  return p;
}

// An irregular planar point set of n points around (cx, cy).
inline std::vector<cv::Point2f> IrregularPoints(int n, float cx, float cy, float radius) {
  std::vector<cv::Point2f> p;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * CV_PI * i / n;
    const double r = radius * (0.6 + 0.4 * std::fabs(std::sin(3.1 * i + 0.7)));
    p.emplace_back(static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(1.3 * t)));
  }
  return p;
}

// Maps points with the similarity (scale s, rotation t radians about the
// origin, then translation (dx, dy)) in double precision.
inline std::vector<cv::Point2f> Similar(const std::vector<cv::Point2f>& p, double s, double t,
                                        double dx, double dy) {
  std::vector<cv::Point2f> out;
  for (const cv::Point2f& q : p) {
    out.emplace_back(static_cast<float>(s * (std::cos(t) * q.x - std::sin(t) * q.y) + dx),
                     static_cast<float>(s * (std::sin(t) * q.x + std::cos(t) * q.y) + dy));
  }
  return out;
}

// A smooth random texture: uniform noise blurred with the given sigma,
// deterministic per seed.
inline cv::Mat Texture(int rows, int cols, int channels, uint64_t seed, double sigma = 2.5) {
  cv::Mat noise(rows, cols, CV_8UC(channels));
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat out;
  cv::GaussianBlur(noise, out, cv::Size(0, 0), sigma);
  cv::normalize(out, out, 0, 255, cv::NORM_MINMAX);
  return out;
}

// Captures standard output with the value log switched on, so that the
// fault lines ("--data--") of the geometry code can be asserted.
class DataLogCapture {
 public:
  DataLogCapture() : was_on_(LogConfigure::conf()[LogConfigure::kValue].load()) {
    init_value_log(1);
    testing::internal::CaptureStdout();
  }
  ~DataLogCapture() {
    if (capturing_) testing::internal::GetCapturedStdout();
    init_value_log(was_on_ ? 1 : 0);
  }
  std::string text() {
    if (capturing_) {
      text_ = testing::internal::GetCapturedStdout();
      capturing_ = false;
    }
    return text_;
  }
  bool has(const std::string& piece) {
    const std::string& t = text();
    return t.find(" --data-- " + piece) != std::string::npos;
  }

 private:
  bool was_on_;
  bool capturing_ = true;
  std::string text_;
};

inline bool AllFinite(const cv::Mat& m) { return cv::checkRange(m); }

// What work writes to standard error with the performance log on (or off).
inline std::string CapturePerf(const std::function<void()>& work, bool on = true) {
  init_perf_log(on ? 1 : 0);
  testing::internal::CaptureStderr();
  work();
  const std::string text = testing::internal::GetCapturedStderr();
  init_perf_log(0);
  return text;
}

// Whether text holds the opening and the closing "--perf--" line of a
// timer of that name and label.
inline bool HasPerfPair(const std::string& text, const std::string& name,
                        const std::string& label) {
  return text.find(" --perf-- ") != std::string::npos &&
         text.find(name + " { " + label + "\n") != std::string::npos &&
         text.find(name + " } ") != std::string::npos &&
         text.find(" ms " + label + "\n") != std::string::npos;
}

}  // namespace geometry_test

#endif  // VYZEL_TESTS_FACE_ALIGN_GEOMETRY_FIXTURES_HPP_
