// Faces, frames and records for the attribute tests.
#ifndef VYZEL_TESTS_FACE_ATTR_ATTR_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_ATTR_ATTR_FIXTURES_HPP_

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face_attribute.hpp"
#include "face_attribute_models.hpp"
#include "model_kit.hpp"
#include "runner_fixtures.hpp"

namespace attr_test {

// The rectangle centre of Face(); the rectangle is 80 wide, 110 high.
const cv::Point2f kCentre(300.f, 240.f);
constexpr float kRectWidth = 80.f;

// The runner tests' upright 72-point set, its rectangle centred on kCentre,
// turned by `deg` about that centre.
inline std::vector<cv::Point2f> FacePoints(double deg = 0.0) {
  return runner_test::Moved(runner_test::Moved(runner_test::UprightLandmarks(), 0.0,
                                               cv::Point2f(0.f, 5.f)),
                            deg, kCentre);
}

inline std::vector<float> Interleaved(const std::vector<cv::Point2f>& pts) {
  std::vector<float> v;
  for (const cv::Point2f& p : pts) {
    v.push_back(p.x);
    v.push_back(p.y);
  }
  return v;
}

inline std::vector<float> Face(double deg = 0.0) { return Interleaved(FacePoints(deg)); }

// A black 640 x 480 frame; pixels for which `white(x, y)` holds get
// `colour`.
template <class Pred>
cv::Mat Frame(Pred white, cv::Vec3b colour = {255, 255, 255}) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      if (white(static_cast<double>(x), static_cast<double>(y))) frame.at<cv::Vec3b>(y, x) = colour;
    }
  }
  return frame;
}

inline cv::Mat Disc(double r, cv::Vec3b colour = {255, 255, 255}) {
  return Frame([r](double x, double y) { return std::hypot(x - kCentre.x, y - kCentre.y) < r; },
               colour);
}

inline std::string ModelBytes(const vyzel::kit::AttributeOutputs& outputs) {
  return vyzel::kit::NetModelBytes(vyzel::kit::AttributeNet(outputs), true);
}

inline FaceAttributeCNN Runner(const vyzel::kit::AttributeOutputs& outputs) {
  const std::string bytes = ModelBytes(outputs);
  return FaceAttributeCNN(bytes.data(), static_cast<long>(bytes.size()));
}

// A value as the kit's quantised weights store it.
inline float Stored(float v) { return std::round(v * 1024.f) / 1024.f; }

// A record whose every field is set, to see which ones a call writes.
inline Attrs Sentinel() {
  Attrs a;
  a.value = -9.f;
  a.reserved2 = 12;
  a.reserved3 = 13;
  a.class1 = -14;
  a.score1 = 3.25f;
  a.class2 = -16;
  a.score2 = 4.5f;
  a.reserved8 = 18;
  a.reserved9 = 19;
  return a;
}

inline bool SameRecord(const Attrs& a, const Attrs& b) {
  return a.value == b.value && a.reserved2 == b.reserved2 && a.reserved3 == b.reserved3 &&
         a.class1 == b.class1 && a.score1 == b.score1 && a.class2 == b.class2 &&
         a.score2 == b.score2 && a.reserved8 == b.reserved8 && a.reserved9 == b.reserved9;
}

// The value a crop probe (regression 1 plus the mean of plane 0) reports
// when a fraction f of the crop's plane 0 is 255 and the rest 0.
inline double ProbeValue(double f) { return 1.0 - 0.5 + f * 255.0 / 256.0; }

}  // namespace attr_test

#endif  // VYZEL_TESTS_FACE_ATTR_ATTR_FIXTURES_HPP_
