// Small networks for the runner tests, written as model bytes with the
// net-record writer.
#ifndef VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_

#include <string>
#include <vector>

#include "caffe/parameter.hpp"
#include "support/net_writer.hpp"

namespace runner_test {

using vyzel::test::MakeBlob;
using vyzel::test::MakeInputLayer;
using vyzel::test::MakeLayer;
using vyzel::test::MakeNet;

// Quantised weights with a power-of-two scale: every multiple of 1/1024 up
// to 32 comes back exactly.
inline vyzel::test::BlobEncoding ExactQuantized() {
  vyzel::test::BlobEncoding e;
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
  vyzel::test::BlobEncoding e = ExactQuantized();
  e.quantized = quantized;
  return vyzel::test::WriteModel(net, e);
}

inline std::string RecordBytes(const caffe::NetParameter& net, bool quantized) {
  vyzel::test::BlobEncoding e = ExactQuantized();
  e.quantized = quantized;
  return vyzel::test::WriteNetRecord(net, e);
}

}  // namespace runner_test

#endif  // VYZEL_TESTS_CAFFE_FACE_RUNNER_FIXTURES_HPP_
