// Liveness classifiers of a realistic size for the 96 x 96 crop, shared by
// the liveness benchmarks: three 3 x 3 convolutions (16, 32, 64 planes),
// each with ReLU and a 2 x 2 max pooling, and an inner product to two
// scores (about 23 M multiply-adds). The convolution weights are random
// (seed 11); the inner product is random too, or, for a checker that must
// follow a chosen path, zero with the bias (first, 1 - first), so the
// scores are constant while every layer still runs.
#ifndef VYZEL_BENCH_FACE_LIVE_LIVENESS_BENCH_NETS_HPP_
#define VYZEL_BENCH_FACE_LIVE_LIVENESS_BENCH_NETS_HPP_

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace bench {

inline std::vector<float> RandomValues(size_t n, std::mt19937& rng, float scale) {
  std::uniform_real_distribution<float> u(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

// The model bytes (structure and weights records, float weights) of the
// classifier over a channels x 96 x 96 input.
inline std::string LivenessNetBytes(int channels, std::optional<float> first = std::nullopt) {
  std::mt19937 rng(11);
  std::vector<caffe::LayerParameter> layers = {
      caffe::MakeInputLayer("data", "data", {1, channels, 96, 96})};
  std::string bottom = "data";
  int in = channels, side = 96;
  const int planes[] = {16, 32, 64};
  for (int i = 0; i < 3; ++i) {
    const std::string conv = "conv" + std::to_string(i), pool = "pool" + std::to_string(i);
    // Weights drawn before the bias, in this order.
    const std::vector<float> w = RandomValues(static_cast<size_t>(planes[i]) * in * 9, rng,
                                              std::sqrt(6.f / (9.f * in)));
    const std::vector<float> b = RandomValues(static_cast<size_t>(planes[i]), rng, 0.05f);
    layers.push_back(caffe::MakeConvolutionLayer(conv, bottom, conv, planes[i], in, 3, 1, 1, w, b));
    layers.push_back(caffe::MakeLayer(conv + "_relu", "ReLU", {conv}, {conv}));
    caffe::LayerParameter p = caffe::MakeLayer(pool, "Pooling", {conv}, {pool});
    p.pooling_param_.pool_ = 0;  // max
    p.pooling_param_.kernel_size_ = 2;
    p.pooling_param_.stride_ = 2;
    layers.push_back(p);
    bottom = pool;
    in = planes[i];
    side /= 2;
  }
  caffe::LayerParameter ip = caffe::MakeLayer("score", "InnerProduct", {bottom}, {"score"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  const int fan_in = in * side * side;
  const size_t weights = 2 * static_cast<size_t>(fan_in);
  ip.blobs_ = {caffe::MakeBlobProto({2, fan_in}, first ? std::vector<float>(weights, 0.f)
                                                       : RandomValues(weights, rng,
                                                                      std::sqrt(6.f / fan_in))),
               caffe::MakeBlobProto({2}, first ? std::vector<float>{*first, 1.f - *first}
                                               : std::vector<float>{0.f, 0.f})};
  layers.push_back(ip);
  return vyzel::kit::NetModelBytes(caffe::MakeNet("bench_liveness", layers), false);
}

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_FACE_LIVE_LIVENESS_BENCH_NETS_HPP_
