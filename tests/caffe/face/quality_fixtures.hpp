// A drawn 72-point face for the blur, occlusion and parsing tests, whose
// region polygons are proper shapes, and frames painted with the kit's band
// codes.
#ifndef VYZEL_TESTS_CAFFE_FACE_QUALITY_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_QUALITY_FIXTURES_HPP_

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model_kit.hpp"
#include "runner_fixtures.hpp"

namespace quality_test {

// An upright face around the origin: contour 0-12 a half ellipse from
// (-64.25, -11) through the chin (0, 71) to (64.25, -11), eyes around
// (-+25, -20), brows at y -38 to -43, the nose from (-+5, -15) down to its
// wings 50 (-15, 20) and 53 (15, 20), the mouth from corner 58 (-22, 45) to
// corner 62 (22, 45). The face-axis rectangle is 128 wide (x from -64.25 to
// 64.25), 114 high (y from -43 to 71), centred at (0, 14), angle 0.
inline std::vector<cv::Point2f> DrawnFace() {
  const double kPi = 3.141592653589793;
  std::vector<cv::Point2f> p(72);
  for (int i = 0; i <= 12; ++i) {
    const double t = i * kPi / 12.0;
    p[static_cast<size_t>(i)] = cv::Point2f(static_cast<float>(-64.25 * std::cos(t)),
                                            static_cast<float>(-11.0 + 82.0 * std::sin(t)));
  }
  p[6] = {0.f, 71.f};
  const cv::Point2f left_eye[9] = {{-35, -20}, {-30, -24}, {-25, -25}, {-20, -24}, {-15, -20},
                                   {-20, -16}, {-25, -15}, {-30, -16}, {-25, -20}};
  const cv::Point2f left_brow[8] = {{-45, -38}, {-37, -42}, {-28, -43}, {-19, -42},
                                    {-10, -38}, {-19, -38}, {-28, -39}, {-37, -38}};
  for (int i = 0; i < 9; ++i) {
    p[static_cast<size_t>(13 + i)] = left_eye[i];
    p[static_cast<size_t>(30 + i)] = {-left_eye[i].x, left_eye[i].y};
  }
  for (int i = 0; i < 8; ++i) {
    p[static_cast<size_t>(22 + i)] = left_brow[i];
    p[static_cast<size_t>(39 + i)] = {-left_brow[i].x, left_brow[i].y};
  }
  const cv::Point2f nose[11] = {{-5, -15}, {-7, -2}, {-9, 10}, {-15, 20}, {-6, 26}, {6, 26},
                                {15, 20},  {9, 10},  {7, -2},  {5, -15},  {0, 15}};
  for (int i = 0; i < 11; ++i) p[static_cast<size_t>(47 + i)] = nose[i];
  const cv::Point2f mouth[14] = {{-22, 45}, {-11, 39}, {0, 38},  {11, 39}, {22, 45},
                                 {11, 52},  {0, 54},   {-11, 52}, {-11, 45}, {0, 44},
                                 {11, 45},  {11, 47},  {0, 48},  {-11, 47}};
  for (int i = 0; i < 14; ++i) p[static_cast<size_t>(58 + i)] = mouth[i];
  return p;
}
// Its rectangle's centre relative to the drawing's origin, and its width.
const cv::Point2f kDrawnCentre(0.f, 14.f);
constexpr float kDrawnWidth = 128.f;

// The drawn face with its rectangle's centre at `centre`, scaled and turned
// by `deg` about that centre.
inline std::vector<cv::Point2f> FaceAt(cv::Point2f centre, double deg = 0.0, double scale = 1.0) {
  return runner_test::Moved(runner_test::Moved(DrawnFace(), 0.0, -kDrawnCentre), deg, centre,
                            scale);
}

// The plain bytes of a kit file.
inline std::string KitBytes(const std::string& file) {
  const vyzel::kit::KitModel* m = vyzel::kit::TheKit().Find(file);
  return m ? m->plain() : std::string();
}

// A runner built from a net record written as a quantised model.
template <typename Runner>
Runner FromBytes(const std::string& bytes) {
  return Runner(bytes.data(), static_cast<long>(bytes.size()));
}

}  // namespace quality_test

#endif  // VYZEL_TESTS_CAFFE_FACE_QUALITY_FIXTURES_HPP_
