// Small networks for the runner tests, written as model bytes with the
// net-record writer.
#ifndef VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/parameter.hpp"
#include "caffe/util/net_writer.hpp"

namespace runner_test {

using caffe::MakeBlob;
using caffe::MakeInputLayer;
using caffe::MakeLayer;
using caffe::MakeNet;

// Quantised weights with a power-of-two scale: every multiple of 1/1024 up
// to 32 comes back exactly.
inline caffe::BlobEncoding ExactQuantized() {
  caffe::BlobEncoding e;
  e.quantized = true;
  e.scale = 1024.f;
  return e;
}

// data (1 x 3 x 2 x 2) -> inner product "ip" with 2 outputs -> "out".
// Output 0 is the sum of all inputs, output 1 is input 0 (the first value
// of plane 0) plus 0.5.
inline caffe::NetParameter SumNet() {
  caffe::LayerParameter ip = MakeLayer("ip", "InnerProduct", {"data"}, {"out"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  std::vector<float> w(2 * 12, 0.f);
  for (int i = 0; i < 12; ++i) w[i] = 1.f;
  w[12] = 1.f;
  ip.blobs_ = {MakeBlob({2, 12}, w), MakeBlob({2}, {0.f, 0.5f})};
  return MakeNet("sum", {MakeInputLayer("data", "data", {1, 3, 2, 2}), ip});
}

// SumNet followed by a Power layer (x 2) that exists in the test phase
// only; the structure is stored with phase 0.
inline caffe::NetParameter TestPhaseNet() {
  caffe::NetParameter net = SumNet();
  caffe::LayerParameter twice = MakeLayer("twice", "Power", {"out"}, {"doubled"});
  twice.power_param_.power_ = 1.f;
  twice.power_param_.scale_ = 2.f;
  twice.power_param_.shift_ = 0.f;
  caffe::NetStateRule test_only;
  test_only.phase_ = 1;
  twice.include_.push_back(test_only);
  net.layer_.push_back(twice);
  net.state_.phase_ = 0;
  return net;
}

inline std::string ModelBytes(const caffe::NetParameter& net, bool quantized = true) {
  caffe::BlobEncoding e = ExactQuantized();
  e.quantized = quantized;
  return caffe::WriteModel(net, e);
}

inline std::string RecordBytes(const caffe::NetParameter& net, bool quantized) {
  caffe::BlobEncoding e = ExactQuantized();
  e.quantized = quantized;
  return caffe::WriteNetRecord(net, e);
}

// data (num x 3 x height x width) -> the mean of each plane -> an inner
// product whose output 1 is the mean of `channel` (output 0 is 0), per item.
inline caffe::NetParameter MeanProbeNet(int num, int height, int width, int channel = 0) {
  caffe::LayerParameter pool = MakeLayer("pool", "Pooling", {"data"}, {"pool"});
  pool.pooling_param_.pool_ = 1;
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  caffe::LayerParameter ip = MakeLayer("probe", "InnerProduct", {"pool"}, {"probe"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  std::vector<float> w(6, 0.f);
  w[3 + channel] = 1.f;
  ip.blobs_ = {MakeBlob({2, 3}, w), MakeBlob({2}, {0.f, 0.f})};
  return MakeNet("mean_probe", {MakeInputLayer("data", "data", {num, 3, height, width}), pool, ip});
}

// An upright 72-point set around the origin: chin (point 6) at (0, 50),
// nose points 47 and 56 at (+-5, -10), the rest spread over x in
// [-40, 40], y in [-60, 50]; its face-axis rectangle is that box, centred
// at (0, -5), 80 wide, 110 high, angle 0.
inline std::vector<cv::Point2f> UprightLandmarks() {
  std::vector<cv::Point2f> pts(72);
  for (int i = 0; i < 72; ++i) {
    pts[i] = cv::Point2f(-30.f + static_cast<float>((i * 7) % 61),
                         -50.f + static_cast<float>((i * 11) % 91));
  }
  pts[0] = {-40.f, -5.f};
  pts[12] = {40.f, -5.f};
  pts[6] = {0.f, 50.f};
  pts[47] = {-5.f, -10.f};
  pts[56] = {5.f, -10.f};
  pts[25] = {-10.f, -60.f};
  return pts;
}

// Points scaled by `scale`, rotated by `deg` (image axes) about the origin,
// then shifted.
inline std::vector<cv::Point2f> Moved(const std::vector<cv::Point2f>& pts, double deg,
                                      cv::Point2f shift, double scale = 1.0) {
  const double a = deg * 3.141592653589793 / 180.0;
  std::vector<cv::Point2f> out;
  for (const cv::Point2f& p : pts) {
    const double x = scale * p.x, y = scale * p.y;
    out.emplace_back(static_cast<float>(std::cos(a) * x - std::sin(a) * y + shift.x),
                     static_cast<float>(std::sin(a) * x + std::cos(a) * y + shift.y));
  }
  return out;
}

}  // namespace runner_test

#endif  // VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_
