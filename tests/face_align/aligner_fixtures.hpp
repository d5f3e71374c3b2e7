// Small builders shared by the aligner tests: mean shapes, images, models.
#ifndef VYZEL_TESTS_FACE_ALIGN_ALIGNER_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_ALIGN_ALIGNER_FIXTURES_HPP_

#include <gtest/gtest.h>
#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "face_score.hpp"
#include "geometry_fixtures.hpp"
#include "shape_vec.hpp"
#include "support/aligner_model_writer.hpp"

namespace aligner_test {

// A mean shape of n points in the 128 x 128 frame, x block then y block:
// seven face points for n = 7, the score's reference shape for n = 72, an
// irregular ring otherwise.
inline std::vector<float> MeanShape(int n) {
  if (n == 7) {
    return {40, 56, 72, 88, 64, 50, 78, 50, 51, 50, 49, 70, 88, 87};
  }
  if (n == 72) return std::vector<float>(ref_shape_data, ref_shape_data + 144);
  std::vector<float> m(static_cast<size_t>(2 * n));
  for (int i = 0; i < n; ++i) {
    const double t = 2 * CV_PI * i / n;
    const double r = 30 * (0.7 + 0.3 * std::fabs(std::sin(2.3 * i + 0.4)));
    m[static_cast<size_t>(i)] = static_cast<float>(64 + r * std::cos(t));
    m[static_cast<size_t>(n + i)] = static_cast<float>(60 + r * std::sin(t));
  }
  return m;
}

inline ShapeVec ShapeOf(const std::vector<float>& values) {
  ShapeVec s(static_cast<int>(values.size()), 1, 0.0f);
  for (size_t i = 0; i < values.size(); ++i) s(static_cast<int>(i), 0) = values[i];
  return s;
}

// The similarity x -> s R(t) x + (dx, dy) of a shape, in double precision.
inline ShapeVec Similar(const ShapeVec& shape, double s, double t, double dx, double dy) {
  return geometry_test::ShapeOf(
      geometry_test::Similar(geometry_test::PointsOf(shape), s, t, dx, dy));
}

// Sum over stages of each coordinate's bias.
inline std::vector<float> BiasSum(const std::vector<std::vector<float>>& biases) {
  std::vector<float> sum(biases.empty() ? 0 : biases[0].size(), 0.0f);
  for (const std::vector<float>& b : biases) {
    for (size_t j = 0; j < sum.size(); ++j) sum[j] += b[j];
  }
  return sum;
}

// Deterministic per-stage biases for 2n coordinates.
inline std::vector<std::vector<float>> Biases(int stages, int n, float scale) {
  std::vector<std::vector<float>> b(static_cast<size_t>(stages));
  for (int s = 0; s < stages; ++s) {
    for (int j = 0; j < 2 * n; ++j) {
      b[static_cast<size_t>(s)].push_back(
          static_cast<float>(scale * std::sin(1.7 * j + 2.9 * s + 0.3)));
    }
  }
  return b;
}

// A smooth random texture, deterministic per seed.
inline cv::Mat Texture(int rows, int cols, int channels, uint64_t seed) {
  return geometry_test::Texture(rows, cols, channels, seed, 2.0);
}

// Applies a 2 x 3 matrix to a shape in double precision.
inline ShapeVec Apply(const cv::Mat& m, const ShapeVec& shape) {
  cv::Mat_<double> a;
  m.convertTo(a, CV_64F);
  const int n = shape.rows / 2;
  ShapeVec out(shape.rows, 1, 0.0f);
  for (int k = 0; k < n; ++k) {
    const double x = shape(k, 0), y = shape(n + k, 0);
    out(k, 0) = static_cast<float>(a(0, 0) * x + a(0, 1) * y + a(0, 2));
    out(n + k, 0) = static_cast<float>(a(1, 0) * x + a(1, 1) * y + a(1, 2));
  }
  return out;
}

// The least-squares similarity from src onto dst (Umeyama), as a 2 x 3
// double matrix.
inline cv::Mat Umeyama(const ShapeVec& src, const ShapeVec& dst) {
  const int n = src.rows / 2;
  Eigen::MatrixXd a(2, n), b(2, n);
  for (int k = 0; k < n; ++k) {
    a(0, k) = src(k, 0);
    a(1, k) = src(n + k, 0);
    b(0, k) = dst(k, 0);
    b(1, k) = dst(n + k, 0);
  }
  const Eigen::MatrixXd t = Eigen::umeyama(a, b, true);
  cv::Mat_<double> m(2, 3);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) m(r, c) = t(r, c);
  }
  return m;
}

// The inverse of a 2 x 3 affine matrix, in double precision.
inline cv::Mat Inverse(const cv::Mat& m) {
  cv::Mat inv;
  cv::invertAffineTransform(m, inv);
  return inv;
}

inline void ExpectShapeNear(const ShapeVec& actual, const ShapeVec& expected, double tolerance) {
  ASSERT_EQ(actual.rows, expected.rows);
  ASSERT_EQ(actual.cols, 1);
  for (int r = 0; r < actual.rows; ++r) {
    EXPECT_NEAR(actual(r, 0), expected(r, 0), tolerance) << "row " << r;
  }
}

inline float Logistic(double bias) { return static_cast<float>(1.0 / (1.0 + std::exp(-bias))); }

}  // namespace aligner_test

#endif  // VYZEL_TESTS_FACE_ALIGN_ALIGNER_FIXTURES_HPP_
