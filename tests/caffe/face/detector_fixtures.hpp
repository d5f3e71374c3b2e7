// Dense-box maps of constant cells, for the pyramid tests (the kit's
// bright-square detector serves the detector tests).
#ifndef VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_

#include <string>
#include <vector>

#include "caffe/parameter.hpp"
#include "caffe/util/net_writer.hpp"

namespace detector_test {

using caffe::MakeBlob;
using caffe::MakeInputLayer;
using caffe::MakeLayer;

inline caffe::LayerParameter Conv(const std::string& name, const std::string& bottom,
                                  const std::string& top, int outputs, int inputs, int kernel,
                                  int stride, int pad, const std::vector<float>& weights,
                                  const std::vector<float>& bias) {
  caffe::LayerParameter p = MakeLayer(name, "Convolution", {bottom}, {top});
  caffe::ConvolutionParameter& c = p.convolution_param_;
  c.num_output_ = outputs;
  c.bias_term_ = true;
  c.kernel_size_ = {kernel};
  c.stride_ = {stride};
  c.pad_ = {pad};
  c.group_ = 1;
  c.axis_ = 1;
  c.dilation_ = {1};
  p.blobs_ = {MakeBlob({outputs, inputs, kernel, kernel}, weights), MakeBlob({outputs}, bias)};
  return p;
}

// A map of constant cells: every cell of the 4-pixel grid scores `score`
// with offsets d1..d4, whatever the input, on `channels` output channels
// (the five values repeated).
inline caffe::NetParameter ConstantMapNet(float score, float d1, float d2, float d3, float d4,
                                          int channels = 5) {
  std::vector<float> bias;
  const float per[5] = {score, d1, d2, d3, d4};
  for (int c = 0; c < channels; ++c) bias.push_back(per[c % 5]);
  caffe::LayerParameter map =
      Conv("map", "data", "map", channels, 3, 1, 4, 0,
           std::vector<float>(static_cast<size_t>(channels) * 3, 0.f), bias);
  return caffe::MakeNet("constant_map", {MakeInputLayer("data", "data", {1, 3, 64, 64}), map});
}

}  // namespace detector_test

#endif  // VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_
