// Small helpers shared by the tests of the element-wise, normalisation and
// eltwise layers: blobs from value lists, one-call set-up and forward, and
// a finite-difference check of a layer's backward pass.
#ifndef VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_
#define VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/parameter.hpp"

namespace vyzel {
namespace test {

using BlobPtr = std::unique_ptr<caffe::Blob<float>>;

inline BlobPtr MakeBlob(const std::vector<int>& shape, const std::vector<float>& values = {}) {
  auto blob = std::make_unique<caffe::Blob<float>>(shape);
  if (!values.empty()) {
    EXPECT_EQ(static_cast<size_t>(blob->count()), values.size());
    std::memcpy(blob->mutable_cpu_data(), values.data(),
                sizeof(float) * std::min(values.size(), static_cast<size_t>(blob->count())));
  }
  return blob;
}

inline std::vector<float> Values(const caffe::Blob<float>& blob) {
  const float* d = blob.cpu_data();
  return std::vector<float>(d, d + blob.count());
}

inline void FillUniform(caffe::Blob<float>* blob, unsigned seed, float lo = -1.f, float hi = 1.f) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  float* d = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) d[i] = dist(g);
}

inline caffe::LayerParameter LayerRecord(const std::string& type, const std::string& name = "l") {
  caffe::LayerParameter p;
  p.type_ = type;
  p.name_ = name;
  return p;
}

inline caffe::BlobProto StoredBlob(const std::vector<int>& shape, const std::vector<float>& data) {
  caffe::BlobProto proto;
  proto.shape_.dim_ = shape;
  proto.data_ = data;
  return proto;
}

// Bit-level equality, so that NaN equals NaN and -0 differs from +0.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs SetUp and one Forward of `layer` on the given blobs.
inline void SetUpAndForward(caffe::Layer<float>& layer, const std::vector<caffe::Blob<float>*>& bottom,
                            const std::vector<caffe::Blob<float>*>& top) {
  layer.SetUp(bottom, top);
  layer.Forward(bottom, top);
}

// Checks the analytic gradient of L = sum(w * top) for random weights w
// against central differences, for every bottom and for the weight blobs
// named in `param_ids`. `make` builds a fresh layer; forward passes must
// not change the layer's output for equal inputs.
inline void ExpectGradientsMatch(const std::function<std::shared_ptr<caffe::Layer<float>>()>& make,
                                 const std::vector<caffe::Blob<float>*>& bottom,
                                 const std::vector<int>& param_ids = {}, float step = 1e-2f,
                                 float tolerance = 2e-2f) {
  caffe::Blob<float> top;
  std::shared_ptr<caffe::Layer<float>> layer = make();
  std::vector<caffe::Blob<float>*> tops{&top};
  layer->SetUp(bottom, tops);
  layer->Forward(bottom, tops);
  caffe::Blob<float> weights(top.shape());
  FillUniform(&weights, 99, -1.f, 1.f);

  auto loss = [&]() {
    layer->Forward(bottom, tops);
    double sum = 0;
    for (int i = 0; i < top.count(); ++i) sum += double(weights.cpu_data()[i]) * top.cpu_data()[i];
    return sum;
  };

  loss();
  std::memcpy(top.mutable_cpu_diff(), weights.cpu_data(), sizeof(float) * top.count());
  for (auto& b : bottom) std::memset(b->mutable_cpu_diff(), 0, sizeof(float) * b->count());
  for (int id : param_ids) {
    std::memset(layer->blobs()[id]->mutable_cpu_diff(), 0, sizeof(float) * layer->blobs()[id]->count());
  }
  layer->Backward(tops, std::vector<bool>(bottom.size(), true), bottom);

  std::vector<caffe::Blob<float>*> targets(bottom.begin(), bottom.end());
  for (int id : param_ids) targets.push_back(layer->blobs()[id].get());
  for (size_t t = 0; t < targets.size(); ++t) {
    caffe::Blob<float>* blob = targets[t];
    const std::vector<float> analytic(blob->cpu_diff(), blob->cpu_diff() + blob->count());
    for (int i = 0; i < blob->count(); ++i) {
      float* v = blob->mutable_cpu_data() + i;
      const float saved = *v;
      *v = saved + step;
      const double up = loss();
      *v = saved - step;
      const double down = loss();
      *v = saved;
      const double numeric = (up - down) / (2.0 * step);
      const double scale = std::max(1.0, std::max(std::fabs(numeric), std::fabs(double(analytic[i]))));
      EXPECT_NEAR(analytic[i] / scale, numeric / scale, tolerance)
          << "target " << t << " element " << i;
    }
  }
}

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_CAFFE_MISC_LAYER_FIXTURES_HPP_
