// Dense-box networks with outputs known in closed form, for the pyramid and
// detector tests.
#ifndef VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_

#include <string>
#include <vector>

#include "caffe/parameter.hpp"
#include "support/net_writer.hpp"

namespace detector_test {

using vyzel::test::MakeBlob;
using vyzel::test::MakeInputLayer;
using vyzel::test::MakeLayer;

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
  return vyzel::test::MakeNet("constant_map", {MakeInputLayer("data", "data", {1, 3, 64, 64}), map});
}

// The bright-square detector. Cell (r, c) of the 4-pixel grid looks at the
// 48 x 48 window centred on it: score = sigmoid(4 (mean of the inner 24 x 24
// minus mean of the ring around it, over the three channels) - 7.6), so a
// bright 24-pixel square on a dark ground centred on the cell scores about
// 0.93 (the difference of a white square on black is 2.55 after the
// detector's input scaling), edges and corners of larger squares and
// smaller squares stay below 0.5. The corner offsets are the constants
// (3, 3, -3, -3): a 24 x 24 box centred on the cell.
inline caffe::NetParameter BrightSquareNet() {
  const int K = 48, inner0 = 12, inner1 = 36;
  std::vector<float> cs(K * K);
  for (int y = 0; y < K; ++y) {
    for (int x = 0; x < K; ++x) {
      const bool inner = y >= inner0 && y < inner1 && x >= inner0 && x < inner1;
      cs[y * K + x] = 4.f * (inner ? 1.f / 576.f : -1.f / 1728.f);
    }
  }
  caffe::LayerParameter grey = Conv("grey", "data", "grey", 1, 3, 1, 1, 0,
                                    {1.f / 3, 1.f / 3, 1.f / 3}, {0.f});
  caffe::LayerParameter surround = Conv("surround", "grey", "surround", 1, 1, K, 4, 22, cs,
                                        {-4.f * 1.9f});
  caffe::LayerParameter score = MakeLayer("score", "Sigmoid", {"surround"}, {"score"});
  caffe::LayerParameter offsets = Conv("offsets", "data", "offsets", 4, 3, 1, 4, 0,
                                       std::vector<float>(12, 0.f), {3.f, 3.f, -3.f, -3.f});
  caffe::LayerParameter map = MakeLayer("map", "Concat", {"score", "offsets"}, {"map"});
  map.concat_param_.axis_ = 1;
  return vyzel::test::MakeNet("bright_square",
                              {MakeInputLayer("data", "data", {1, 3, 64, 64}), grey, surround,
                               score, offsets, map});
}

// Model bytes with the writer's own scale per blob (32767 / max |w|), as a
// quantised model file holds them.
inline std::string DetectorModelBytes(const caffe::NetParameter& net) {
  vyzel::test::BlobEncoding e;
  e.quantized = true;
  return vyzel::test::WriteModel(net, e);
}

}  // namespace detector_test

#endif  // VYZEL_TESTS_CAFFE_FACE_DETECTOR_FIXTURES_HPP_
