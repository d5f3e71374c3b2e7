// Plain feed-forward face networks with random weights, for benchmarks that
// need networks of a realistic size but not trained ones: the steps the
// network benches describe them by (Op) and a builder of their layers.
#ifndef VYZEL_BENCH_CAFFE_RANDOM_NET_HPP_
#define VYZEL_BENCH_CAFFE_RANDOM_NET_HPP_

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"

namespace vyzel {
namespace bench {

// One step of a plain feed-forward face network: a square convolution, an
// in-place ReLU, a 2x2 max pooling or an inner product.
struct Op {
  enum Kind { kConv, kReLU, kPool, kInnerProduct } kind;
  int num_output = 0, kernel = 0, stride = 1, pad = 0;
};

inline Op Conv(int n, int k, int s, int p) { return {Op::kConv, n, k, s, p}; }
inline Op ReLU() { return {Op::kReLU}; }
inline Op Pool() { return {Op::kPool, 0, 2, 2, 0}; }
inline Op IP(int n) { return {Op::kInnerProduct, n}; }

// n values drawn uniformly from [-scale, scale].
inline std::vector<float> RandomValues(size_t n, std::mt19937& rng, float scale) {
  std::uniform_real_distribution<float> u(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

// A blob's shape as the chain sees it: channels x height x width (1 x 1
// after an inner product).
struct ChainShape {
  int channels = 0, height = 0, width = 0;
};

// Appends the layers of `ops` to `layers`, starting from the blob `bottom`
// of shape `shape`, with random weights on a He-like scale (so that
// activations neither vanish nor blow up) and small random biases. Layer i
// is named prefix + i (ReLU runs in place). Returns the name of the last
// blob; `shape` becomes its shape.
inline std::string AppendRandomLayers(std::vector<caffe::LayerParameter>& layers,
                                      const std::vector<Op>& ops, const std::string& bottom,
                                      const std::string& prefix, ChainShape& shape,
                                      std::mt19937& rng) {
  std::string top = bottom;
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::string name = prefix + std::to_string(i);
    if (op.kind == Op::kReLU) {
      layers.push_back(caffe::MakeLayer(name, "ReLU", {top}, {top}));
      continue;
    }
    caffe::LayerParameter p;
    if (op.kind == Op::kConv) {
      const int fan_in = shape.channels * op.kernel * op.kernel;
      const std::vector<float> bias = RandomValues(op.num_output, rng, 0.05f);
      const std::vector<float> weights = RandomValues(static_cast<size_t>(op.num_output) * fan_in,
                                                      rng, std::sqrt(6.f / fan_in));
      p = caffe::MakeConvolutionLayer(name, top, name, op.num_output, shape.channels, op.kernel,
                                      op.stride, op.pad, weights, bias);
      shape.channels = op.num_output;
      shape.height = (shape.height + 2 * op.pad - op.kernel) / op.stride + 1;
      shape.width = (shape.width + 2 * op.pad - op.kernel) / op.stride + 1;
    } else if (op.kind == Op::kPool) {
      p = caffe::MakeLayer(name, "Pooling", {top}, {name});
      p.pooling_param_.pool_ = 0;  // max
      p.pooling_param_.kernel_size_ = op.kernel;
      p.pooling_param_.stride_ = op.stride;
      shape.height = (shape.height - op.kernel + op.stride - 1) / op.stride + 1;
      shape.width = (shape.width - op.kernel + op.stride - 1) / op.stride + 1;
    } else {
      p = caffe::MakeLayer(name, "InnerProduct", {top}, {name});
      p.inner_product_param_.num_output_ = op.num_output;
      p.inner_product_param_.bias_term_ = true;
      p.inner_product_param_.axis_ = 1;
      const int fan_in = shape.channels * shape.height * shape.width;
      const std::vector<float> weights = RandomValues(static_cast<size_t>(op.num_output) * fan_in,
                                                      rng, std::sqrt(6.f / fan_in));
      const std::vector<float> bias = RandomValues(op.num_output, rng, 0.05f);
      p.blobs_ = {caffe::MakeBlobProto({op.num_output, fan_in}, weights),
                  caffe::MakeBlobProto({op.num_output}, bias)};
      shape = {op.num_output, 1, 1};
    }
    layers.push_back(p);
    top = name;
  }
  return top;
}

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_CAFFE_RANDOM_NET_HPP_
