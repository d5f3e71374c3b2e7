// Shared pieces of the silent-liveness tests: classifiers from the kit's
// constant nets and from a plane-mean probe, a 72-point face as ints, and
// the value-log switch held on for a scope.
#ifndef VYZEL_TESTS_FACE_LIVE_SILENT_SILENT_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_LIVE_SILENT_SILENT_FIXTURES_HPP_

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/face/runner_fixtures.hpp"
#include "caffe/util/net_writer.hpp"
#include "face_liveness.hpp"
#include "liveness_models.hpp"
#include "utils/logging.hpp"

namespace silent_test {

inline FaceLiveness FromNet(const caffe::NetParameter& net) {
  const std::string record = caffe::WriteNetRecord(net, caffe::BlobEncoding{});
  return FaceLiveness(record.data(), static_cast<int>(record.size()));
}

// The kit's constant liveness net: first score kLivenessScore, whatever it
// sees.
inline FaceLiveness Constant(int channels) {
  return FromNet(vyzel::kit::ConstantLivenessNet(channels, vyzel::kit::kLivenessSide));
}

// data (1 x channels x side x side) -> the mean of each plane: the scores
// are the plane means of the filled input (v / 256 - 0.5 per pixel), so a
// uniform crop of value v scores v / 256 - 0.5 exactly.
inline caffe::NetParameter PlaneMeanNet(int channels, int side) {
  caffe::LayerParameter pool = caffe::MakeLayer("mean", "Pooling", {"data"}, {"mean"});
  pool.pooling_param_.pool_ = 1;  // average
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  return caffe::MakeNet("plane_mean",
                        {caffe::MakeInputLayer("data", "data", {1, channels, side, side}), pool});
}

inline FaceLiveness PlaneMean(int channels, int side = 32) {
  return FromNet(PlaneMeanNet(channels, side));
}

// What the probe scores for a uniform crop of value v.
inline float UniformScore(int v) { return static_cast<float>(v) / 256.f - 0.5f; }

// The upright 72-point test face, `width_scale` times its 80-pixel width,
// centred on `at`, as x, y ints.
inline std::vector<int> FaceInts(cv::Point2f at, double deg = 0, double width_scale = 1.0) {
  std::vector<int> out;
  for (const cv::Point2f& p :
       runner_test::Moved(runner_test::UprightLandmarks(), deg, at, width_scale)) {
    out.push_back(static_cast<int>(p.x));
    out.push_back(static_cast<int>(p.y));
  }
  return out;
}

struct ValueLog {
  ValueLog() { init_value_log(1); }
  ~ValueLog() { init_value_log(0); }
  ValueLog(const ValueLog&) = delete;
  ValueLog& operator=(const ValueLog&) = delete;
};

}  // namespace silent_test

#endif  // VYZEL_TESTS_FACE_LIVE_SILENT_SILENT_FIXTURES_HPP_
